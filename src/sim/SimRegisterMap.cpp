#include "SimRegisterMap.h"

namespace kel {

namespace {

constexpr SimSpace kD = SimSpace::kWord;
constexpr SimSpace kBit = SimSpace::kBit;
constexpr SimAccess kR = kSimRead;
constexpr SimAccess kRW = kSimReadWrite;

// The network settings block D1301-D1319 as a module leaves the factory: Modbus TCP as a TCP
// server (high byte protocol 1, low byte mode 1), gateway 192.168.1.1, mask 255.255.255.0, own
// address 192.168.1.100 port 8080, remote 192.168.1.200 port 8080; one octet per word, the most
// significant first.
const std::vector<std::uint16_t> kNetFactory = {
    0x0101,                // D1301 protocol and communication mode
    192,    168, 1,   1,   // D1302-D1305 gateway
    255,    255, 255, 0,   // D1306-D1309 subnet mask
    192,    168, 1,   100, // D1310-D1313 own address
    8080,                  // D1314 own port
    192,    168, 1,   200, // D1315-D1318 remote address
    8080,                  // D1319 remote port
};

// clang-format off

// Analog models (KX-AI12, KX-AI24 and KX-AIO24 alike: one map, whatever the model; a KX-AI12
// keeps the extension groups too). A channel group is a 60-word block of four arrays of twelve
// channels, 16 words apart; the four words after each array belong to the block but hold nothing.
std::vector<SimBlock> AnalogMap(std::uint16_t model) {
    return {
        // Group 0, main board inputs, channels 1-12.
        {kD, 1000, 12, kRW, "m_group[0].mode",       {1}},     // 1 voltage
        {kD, 1012,  4, kRW, "",                      {0}},
        {kD, 1016, 12, kRW, "m_group[0].avgCount",   {8}},     // samples averaged
        {kD, 1028,  4, kRW, "",                      {0}},
        {kD, 1032, 12, kRW, "m_group[0].zeroValue",  {0}},
        {kD, 1044,  4, kRW, "",                      {0}},
        {kD, 1048, 12, kRW, "m_group[0].digitalMax", {5000}},
        // Samples of the main board: average and current sample, channels 1-12.
        {kD, 1064, 12, kR,  "m_mainAvg",             {}},
        {kD, 1076,  4, kR,  "",                      {0}},
        {kD, 1080, 12, kR,  "m_mainCur",             {}},
        // Group 1, extension board inputs, channels 13-24.
        {kD, 1100, 12, kRW, "m_group[1].mode",       {1}},
        {kD, 1112,  4, kRW, "",                      {0}},
        {kD, 1116, 12, kRW, "m_group[1].avgCount",   {8}},
        {kD, 1128,  4, kRW, "",                      {0}},
        {kD, 1132, 12, kRW, "m_group[1].zeroValue",  {0}},
        {kD, 1144,  4, kRW, "",                      {0}},
        {kD, 1148, 12, kRW, "m_group[1].digitalMax", {5000}},
        // Samples of the extension board, channels 13-24.
        {kD, 1164, 12, kR,  "m_extAvg",              {}},
        {kD, 1176,  4, kR,  "",                      {0}},
        {kD, 1180, 12, kR,  "m_extCur",              {}},
        // Group 2, extension board outputs, output channels 1-12. Its second array holds the
        // output values, which the monitor reads back (m_extOut) from these same registers.
        {kD, 1200, 12, kRW, "m_group[2].mode",       {1}},
        {kD, 1212,  4, kRW, "",                      {0}},
        {kD, 1216, 12, kRW, "m_group[2].avgCount",   {0}},
        {kD, 1228,  4, kRW, "",                      {0}},
        {kD, 1232, 12, kRW, "m_group[2].zeroValue",  {0}},
        {kD, 1244,  4, kRW, "",                      {0}},
        {kD, 1248, 12, kRW, "m_group[2].digitalMax", {2000}},
        // Settings and commands. The command registers read back 0.
        {kD, 1297,  1, kRW, "m_replyDelay",          {2}},     // ms
        {kD, 1299,  1, kRW, "m_nFactoryReset",       {0}},     // 1: factory reset
        {kD, 1300,  1, kRW, "save command",          {0}},     // 1: save
        {kD, 1301, 19, kRW, "m_net",                 kNetFactory},
        {kD, 1330,  1, kR,  "m_status",              {0}},
        // Identity.
        {kD, 4094,  1, kR,  "model code",            {model}},
        {kD, 4095,  1, kR,  "firmware version",      {kSimFirmwareVersion}},
    };
}

// Digital model KX-DIO32: 16 outputs Y0-Y17 and 16 inputs X2260-X2277 (octal), the rest in
// D registers.
std::vector<SimBlock> DigitalMap(std::uint16_t model) {
    return {
        {kD,    1296,  1, kR,  "m_status",           {0}},
        {kD,    1297,  1, kRW, "m_replyDelay",       {2}},     // ms
        {kD,    1298,  1, kRW, "m_filter",           {8}},     // input filter constant
        {kD,    1299,  1, kRW, "m_nFactoryReset",    {0}},     // 1: factory reset
        {kD,    1300,  1, kRW, "save command",       {0}},     // 1: save
        {kD,    1301, 19, kRW, "m_net",              kNetFactory},
        {kD,    4094,  1, kR,  "model code",         {model}},
        {kD,    4095,  1, kR,  "firmware version",   {kSimFirmwareVersion}},
        {kBit,     0, 16, kRW, "m_yConfig",          {0}},     // Y0-Y17, 0 off
        {kBit,  1200, 16, kR,  "m_xState",           {}},      // X2260-X2277
    };
}

// clang-format on

} // namespace

const std::vector<SimModel>& SimModels() {
    static const std::vector<SimModel> models = {
        {kSimModelDio32, "KX-DIO32", true},
        {kSimModelAi12, "KX-AI12", false},
        {kSimModelAi24, "KX-AI24", false},
        {kSimModelAio24, "KX-AIO24", false},
    };
    return models;
}

const SimModel* FindSimModel(std::uint16_t code) {
    for (const SimModel& m : SimModels())
        if (m.code == code)
            return &m;
    return nullptr;
}

const SimModel* FindSimModel(const std::string& name) {
    for (const SimModel& m : SimModels())
        if (name == m.name)
            return &m;
    return nullptr;
}

std::uint16_t SimBlock::FactoryValue(int i) const {
    if (values.empty())
        return 0;
    return values.size() == 1 ? values[0] : values[static_cast<std::size_t>(i)];
}

std::vector<SimBlock> SimRegisterMap(std::uint16_t model) {
    const SimModel* m = FindSimModel(model);
    if (!m)
        return {};
    return m->digital ? DigitalMap(model) : AnalogMap(model);
}

const SimBlock* FindSimBlock(const std::vector<SimBlock>& map, const std::string& name) {
    for (const SimBlock& b : map)
        if (b.name == name)
            return &b;
    return nullptr;
}

} // namespace kel
