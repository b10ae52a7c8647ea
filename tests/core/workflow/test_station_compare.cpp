// Comparing a project's station with the values uploaded from its module: which settings count,
// how they are named and shown in each language file, and that nothing but the settings a
// download writes can differ.
#include "data/CKelADData.h"
#include "data/CKelIOData.h"
#include "i18n/LanguageFile.h"
#include "i18n/PieLocalizer.h"
#include "workflow/StationCompare.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <functional>
#include <memory>
#include <ostream>

using namespace kel;

namespace kel {
// Google Test finds this PrintTo by argument-dependent lookup because it sits in the namespace of
// SettingDifference. A failed EXPECT_EQ on a difference or a vector of them then prints all six
// fields instead of raw bytes.
void PrintTo(const SettingDifference& d, std::ostream* os) {
    *os << "{station " << d.station << ", \"" << d.setting << "\", channel " << d.channel << " \""
        << d.channelLabel << "\", project \"" << d.projectValue << "\", module \"" << d.moduleValue
        << "\"}";
}
} // namespace kel

namespace {

// A localizer over the built-in file or the shipped English one.
class Language {
public:
    // The English localizer reads the shipped file from the source tree. The other one parses the
    // built-in bytes. Either way the localizer is attached to the document, so the document must
    // live as long as the localizer.
    explicit Language(bool english) {
        m_doc = english ? PieLang::LoadLanguageFile(KEL_LANGUAGE_SOURCE_DIR "/English.xml")
                        : PieLang::ParseLanguageBytes(PieLang::BuiltinLanguageBytes());
        m_loc.Attach(m_doc.get());
    }
    const PieLang::PieLocalizer& Loc() const { return m_loc; }

private:
    // Owns the XML that m_loc reads. It is declared before m_loc, so it is built first and
    // destroyed after it.
    std::unique_ptr<tinyxml2::XMLDocument> m_doc;
    PieLang::PieLocalizer m_loc;
};

// A function-local static, so the built-in language is parsed once per test run and shared
// read-only by every test that asks for it.
const Language& Chinese() {
    static const Language lang(false);
    return lang;
}

const Language& English() {
    static const Language lang(true);
    return lang;
}

// CreateStationData picks the concrete class from the model. The default number 3 is the station
// every expected difference in the single-change table carries.
std::unique_ptr<CQorDataBase> Station(std::uint16_t model, int number = 3) {
    auto d = CreateStationData(model);
    d->m_nModel = model;
    d->m_nStation = static_cast<std::uint16_t>(number);
    return d;
}

// A second object with the same image: what an upload of an unchanged module gives.
std::unique_ptr<CQorDataBase> CopyOf(CQorDataBase& d) {
    // Saving and loading the image gives an independent object with equal settings. EXPECT rather
    // than ASSERT lets a failed load show up as a failure while the test still runs with the copy.
    auto copy = CreateStationData(d.GetModelCode());
    EXPECT_TRUE(copy->LoadImage(d.SaveImage()));
    return copy;
}

// A reference dynamic_cast throws std::bad_cast when the object is not a CKelADData, so a case
// paired with the wrong model fails instead of writing into the wrong class.
CKelADData& Ad(CQorDataBase& d) {
    return dynamic_cast<CKelADData&>(d);
}
CKelIOData& Io(CQorDataBase& d) {
    return dynamic_cast<CKelIOData&>(d);
}

// The one digital model, kModelDio32, goes through Io(); the three analog models go through Ad().
const std::uint16_t kAllModels[] = {kModelDio32, kModelAi12, kModelAi24, kModelAio24};

} // namespace

// The first check uses default settings. Then the project is moved away from the defaults before a
// fresh copy is made, so both sides carry the same non-default values.
TEST(StationCompare, IdenticalObjectsGiveNothing) {
    for (std::uint16_t model : kAllModels) {
        SCOPED_TRACE(model);
        auto project = Station(model);
        EXPECT_TRUE(CompareStations(*project, *CopyOf(*project), Chinese().Loc()).empty());
        // Away from the defaults, the same everywhere.
        if (auto* ad = dynamic_cast<CKelADData*>(project.get())) {
            // Every analog group gets the same Fill values, so all four arrays of every group
            // leave their defaults.
            for (auto& g : ad->m_group)
                g.Fill(5, -7, 300, -2000);
            ad->m_net.words[0] = 0x0003;
            ad->m_replyDelay = 65535;
        } else {
            auto& io = Io(*project);
            for (auto& y : io.m_yConfig)
                y = 1;
            io.m_filter = 64;
        }
        // The copy is taken after the changes, so any difference found here would come from the
        // image round trip or from the comparison itself.
        EXPECT_TRUE(CompareStations(*project, *CopyOf(*project), Chinese().Loc()).empty());
    }
}

// Each change is applied only to the module's copy. The expected difference names the project's
// value first and the module's second.
struct SingleChange {
    const char* what;
    std::uint16_t model;
    std::function<void(CQorDataBase&)> change; // applied to the module's object
    SettingDifference expected;                // station 3
};

TEST(StationCompare, OneChangedSettingGivesOneDifference) {
    // Channel numbers run across groups: the main inputs are index + 1, and the extension inputs
    // follow the main board's 12. For example, m_group[1].avgCount[2] is 12 + 2 + 1 = 15, "CH15".
    // Output values live in the output group's avgCount array. A value missing from a list, such
    // as mode 9, is shown bare, without a label. Network settings carry channel 0 and an empty
    // channel label.
    const SingleChange cases[] = {
        {"analog mode",
         kModelAi12,
         [](CQorDataBase& d) { Ad(d).m_group[0].mode[2] = 2; },
         {3, "主板AD输入(设置) - 模式", 3, "CH3", "1: 电压", "2: 电流"}},
        {"mode the list does not have",
         kModelAi12,
         [](CQorDataBase& d) { Ad(d).m_group[0].mode[11] = 9; },
         {3, "主板AD输入(设置) - 模式", 12, "CH12", "1: 电压", "9"}},
        {"average count, extension input",
         kModelAi24,
         [](CQorDataBase& d) { Ad(d).m_group[1].avgCount[2] = 16; },
         {3, "扩展板AD输入(设置) - 平均采样次数", 15, "CH15", "8", "16"}},
        {"zero value, extension input",
         kModelAi24,
         [](CQorDataBase& d) { Ad(d).m_group[1].zeroValue[11] = -100; },
         {3, "扩展板AD输入(设置) - 零点数字量", 24, "CH24", "0", "-100"}},
        {"full scale, main input",
         kModelAi24,
         [](CQorDataBase& d) { Ad(d).m_group[0].digitalMax[0] = 32767; },
         {3, "主板AD输入(设置) - 数字量最大值", 1, "CH1", "5000", "32767"}},
        {"output mode",
         kModelAio24,
         [](CQorDataBase& d) { Ad(d).m_group[2].mode[0] = 0; },
         {3, "扩展板DA输出(设置) - 模式", 1, "CH1", "1: 电压", "0: 通道关闭"}},
        {"output value",
         kModelAio24,
         [](CQorDataBase& d) { Ad(d).m_group[2].avgCount[11] = -32768; },
         {3, "扩展板DA输出(设置) - 输出通道值", 12, "CH12", "0", "-32768"}},
        {"zero value, output",
         kModelAio24,
         [](CQorDataBase& d) { Ad(d).m_group[2].zeroValue[4] = 12; },
         {3, "扩展板DA输出(设置) - 零点数字量", 5, "CH5", "0", "12"}},
        {"own IP address",
         kModelAi12,
         [](CQorDataBase& d) {
             auto& w = Ad(d).m_net.words;
             w[9] = 10, w[10] = 0, w[11] = 0, w[12] = 7;
         },
         {3, "本机IP", 0, "", "192.168.1.100", "10.0.0.7"}},
        {"subnet mask",
         kModelDio32,
         [](CQorDataBase& d) { Io(d).m_net.words[8] = 128; },
         {3, "本机IP掩码", 0, "", "255.255.255.0", "255.255.255.128"}},
        {"gateway",
         kModelAio24,
         [](CQorDataBase& d) { Ad(d).m_net.words[4] = 254; },
         {3, "本机网关", 0, "", "192.168.1.1", "192.168.1.254"}},
        {"own port",
         kModelAi24,
         [](CQorDataBase& d) { Ad(d).m_net.words[13] = 502; },
         {3, "本机端口", 0, "", "8080", "502"}},
        {"remote address",
         kModelDio32,
         [](CQorDataBase& d) { Io(d).m_net.words[17] = 9; },
         {3, "远程IP地址", 0, "", "192.168.1.200", "192.168.1.9"}},
        {"remote port",
         kModelDio32,
         [](CQorDataBase& d) { Io(d).m_net.words[18] = 65535; },
         {3, "远程端口", 0, "", "8080", "65535"}},
        {"protocol",
         kModelAi12,
         [](CQorDataBase& d) { Ad(d).m_net.words[0] = 0x0001; },
         {3, "Modbus协议", 0, "", "Modbus TCP", "Modbus"}},
        {"communication mode",
         kModelDio32,
         [](CQorDataBase& d) { Io(d).m_net.words[0] = 0x0102; },
         {3, "通讯模式", 0, "", "TCP服务器模式", "TCP客户端模式"}},
        {"no communication mode chosen",
         kModelAi12,
         [](CQorDataBase& d) { Ad(d).m_net.words[0] = 0x0100; },
         {3, "通讯模式", 0, "", "TCP服务器模式", "0"}},
        {"reply delay",
         kModelAi24,
         [](CQorDataBase& d) { Ad(d).m_replyDelay = 40000; },
         {3, "RS485应答延迟时间", 0, "", "2", "40000"}},
        {"digital output",
         kModelDio32,
         [](CQorDataBase& d) { Io(d).m_yConfig[8] = 1; },
         {3, "Y输出", 9, "Y10", "0: OFF", "1: ON"}},
        {"input filter",
         kModelDio32,
         [](CQorDataBase& d) { Io(d).m_filter = 64; },
         {3, "第一组滤波常数", 0, "", "8", "64"}},
    };
    // Each case builds its own project and module, so no change leaks into the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto project = Station(c.model);
        auto module = CopyOf(*project);
        // The change is applied after the copy, so the module differs from the project only in
        // this one setting.
        c.change(*module);
        const auto diffs = CompareStations(*project, *module, Chinese().Loc());
        // ASSERT rather than EXPECT, because diffs[0] below would be out of range if the count
        // were wrong.
        ASSERT_EQ(diffs.size(), 1u);
        EXPECT_EQ(diffs[0], c.expected);
        // The other way round, the two values swap places.
        const auto back = CompareStations(*module, *project, Chinese().Loc());
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].projectValue, c.expected.moduleValue);
        EXPECT_EQ(back[0].moduleValue, c.expected.projectValue);
    }
}

TEST(StationCompare, NamesAndListTextsFollowTheLanguageFile) {
    auto project = Station(kModelAio24, 7);
    auto module = CopyOf(*project);
    // Five stores in the module, but six differences are expected: the single store to word 0
    // produces both the protocol entry and the communication-mode entry below.
    Ad(*module).m_group[0].mode[1] = 2;
    Ad(*module).m_group[2].mode[1] = 0;
    Ad(*module).m_net.words[12] = 5;
    Ad(*module).m_net.words[0] = 0x0003;
    Ad(*module).m_replyDelay = 10;

    const std::vector<SettingDifference> chinese = {
        {7, "主板AD输入(设置) - 模式", 2, "CH2", "1: 电压", "2: 电流"},
        {7, "扩展板DA输出(设置) - 模式", 2, "CH2", "1: 电压", "0: 通道关闭"},
        {7, "Modbus协议", 0, "", "Modbus TCP", "Modbus"},
        {7, "通讯模式", 0, "", "TCP服务器模式", "UDP服务器模式"},
        {7, "本机IP", 0, "", "192.168.1.100", "192.168.1.5"},
        {7, "RS485应答延迟时间", 0, "", "2", "10"},
    };
    const std::vector<SettingDifference> english = {
        {7, "Main board AD inputs (settings) - Mode", 2, "CH2", "1: Voltage", "2: Current"},
        {7, "Extension board DA outputs (settings) - Mode", 2, "CH2", "1: Voltage",
         "0: Channel off"},
        {7, "Modbus protocol", 0, "", "Modbus TCP", "Modbus"},
        {7, "Communication mode", 0, "", "TCP server mode", "UDP server mode"},
        {7, "Local IP", 0, "", "192.168.1.100", "192.168.1.5"},
        {7, "RS-485 reply delay", 0, "", "2", "10"},
    };
    // Listed in the pages' order: channel page first, then the network page from the top.
    EXPECT_EQ(CompareStations(*project, *module, Chinese().Loc()), chinese);
    // Same differences with the same values; only the setting names and the list texts come from
    // the other language file.
    EXPECT_EQ(CompareStations(*project, *module, English().Loc()), english);

    // Digital output labels do not follow the channel number. Index 15 is channel 16 but "Y17",
    // just as index 8 was channel 9 and "Y10" above.
    auto dio = Station(kModelDio32, 7);
    auto dioModule = CopyOf(*dio);
    Io(*dioModule).m_yConfig[15] = 1;
    Io(*dioModule).m_filter = 0;
    EXPECT_EQ(CompareStations(*dio, *dioModule, English().Loc()),
              (std::vector<SettingDifference>{
                  {7, "Y outputs", 16, "Y17", "0: OFF", "1: ON"},
                  {7, "Filter constant, group 1", 0, "", "8", "0"},
              }));
}

// Once the models differ, the comparison stops at the model and reports nothing else.
TEST(StationCompare, DifferentModelsGiveOneDifferenceForTheModel) {
    struct Case {
        std::uint16_t project, module;
        const char* projectName;
        const char* moduleName;
    };
    const Case cases[] = {
        {kModelAi12, kModelAi24, "KX-AI12", "KX-AI24"},
        {kModelAio24, kModelDio32, "KX-AIO24", "KX-DIO32"},
        {kModelDio32, kModelAi12, "KX-DIO32", "KX-AI12"},
    };
    for (const auto& c : cases) {
        // Both stations are built independently with their defaults, at number 12, so the model is
        // what differs.
        auto project = Station(c.project, 12);
        auto module = Station(c.module, 12);
        // Settings that differ as well are not listed once the model differs.
        if (auto* ad = dynamic_cast<CKelADData*>(module.get()))
            ad->m_replyDelay = 99;
        else
            Io(*module).m_replyDelay = 99;
        // The reply delay of 99 changed above does not appear; the model difference is the only
        // entry.
        EXPECT_EQ(
            CompareStations(*project, *module, Chinese().Loc()),
            (std::vector<SettingDifference>{{12, "模块型号", 0, "", c.projectName, c.moduleName}}));
        // The English run only checks the setting's name, since the model names are the same in
        // both languages.
        EXPECT_EQ(CompareStations(*project, *module, English().Loc())[0].setting, "Module model");
    }
}

// Every word and bit that a download sends is a setting: changing it in the module (through the
// upload step that reads the same block) gives exactly one difference, except the channel
// groups that the model does not have, which its pages do not show either.
TEST(StationCompare, EveryWordADownloadWritesIsCompared) {
    for (std::uint16_t model : kAllModels) {
        SCOPED_TRACE(model);
        auto project = Station(model);
        const bool digital = model == kModelDio32;
        // Download steps 1 to 5 are walked in order. A digital station sends bits on step 1 and
        // words on steps 2 and 3.
        for (std::uint16_t step = kStepDownload1; step <= kStepDownload5; ++step) {
            SCOPED_TRACE(step);
            std::uint16_t words[kStepBufferWords] = {};
            std::uint8_t bits[kStepBufferWords] = {};
            std::uint16_t start = 0;
            // One bit per digital point is sent, so each bit is flipped in its own module copy and
            // must give exactly one difference.
            if (digital && step == kStepDownload1) {
                const int count = project->GetWriteBits(step, bits, start);
                ASSERT_EQ(count, CKelIOData::kPoints);
                for (int i = 0; i < count; ++i) {
                    auto module = CopyOf(*project);
                    std::uint8_t changed[kStepBufferWords];
                    std::copy(std::begin(bits), std::end(bits), changed);
                    changed[i] ^= 1;
                    // The changed buffer goes into the module through the read side, as an upload
                    // of that block would fill it.
                    module->PutReadBits(step + 32, changed);
                    EXPECT_EQ(CompareStations(*project, *module, Chinese().Loc()).size(), 1u)
                        << "bit " << i;
                }
                continue;
            }
            const int count = project->GetWriteWords(step, words, start);
            // A digital station writes nothing on steps 4 and 5.
            if (digital && step > kStepDownload3) {
                EXPECT_EQ(count, 0);
                continue;
            }
            ASSERT_GT(count, 0);
            // Analog groups: step 1 the main inputs, 2 the extension inputs, 3 the outputs.
            const bool groupStep = !digital && step <= kStepDownload3;
            // Non-group steps are always shown. Of the group steps, the main inputs always are,
            // the extension inputs only on the 24-channel input model, and the outputs only on the
            // output model. For example, every flip on an AI12's step 2 must give no difference at
            // all.
            const bool shown = !groupStep || step == kStepDownload1 ||
                               (step == kStepDownload2 && model == kModelAi24) ||
                               (step == kStepDownload3 && model == kModelAio24);
            for (int i = 0; i < count; ++i) {
                // Each array takes 16 words, of which the first 12 are channels, so words 12 to
                // 15, 28 to 31 and so on are skipped.
                if (groupStep && i % 16 >= 12)
                    continue; // the gap words between the four arrays belong to no field
                // Flipping the low bit of each byte separately proves that both halves of every
                // word take part in the comparison.
                for (std::uint16_t flip : {0x0001, 0x0100}) {
                    auto module = CopyOf(*project);
                    std::uint16_t changed[kStepBufferWords];
                    std::copy(std::begin(words), std::end(words), changed);
                    changed[i] ^= flip;
                    module->PutReadWords(step + 32, changed);
                    const auto diffs = CompareStations(*project, *module, Chinese().Loc());
                    EXPECT_EQ(diffs.size(), shown ? 1u : 0u) << "word " << i << " flip " << flip;
                }
            }
        }
    }
}

// Only the module is changed, through every monitor read step and the two flags. The project keeps
// its defaults.
TEST(StationCompare, MonitorValuesAndUnsentWordsNeverDiffer) {
    for (std::uint16_t model : kAllModels) {
        SCOPED_TRACE(model);
        auto project = Station(model);
        auto module = CopyOf(*project);
        std::uint16_t words[kStepBufferWords];
        std::uint8_t bits[kStepBufferWords];
        for (int i = 0; i < kStepBufferWords; ++i) {
            // A different value for each word and alternating bits, so the monitor fields get
            // values unlike the defaults.
            words[i] = static_cast<std::uint16_t>(0x8000 + 977 * i);
            bits[i] = static_cast<std::uint8_t>(i % 2);
        }
        // The monitor steps are passed unshifted, as the steps a monitor pass reads.
        for (std::uint16_t step = kStepMonitor1; step <= kStepMonitor4; ++step) {
            module->PutReadWords(step, words);
            module->PutReadBits(step, bits);
        }
        module->m_bMonitoring = 1;
        module->m_nFactoryReset = 1;
        if (auto* ad = dynamic_cast<CKelADData*>(module.get())) {
            // These checks prove the monitor writes reached the object, so an empty result below
            // is not empty just because nothing changed.
            ASSERT_NE(ad->m_status, 0);
            ASSERT_NE(ad->m_extOut[3], 0);
            // The spare network words are set by hand, since no step filled them here.
            for (auto& w : ad->m_netSpare)
                w = 0xFFFF;
        } else {
            auto& io = Io(*module);
            ASSERT_NE(io.m_status, 0);
            ASSERT_NE(io.m_xState[1], 0);
            ASSERT_NE(io.m_yState[1], 0);
            for (auto& w : io.m_netSpare)
                w = 0xFFFF;
        }
        EXPECT_TRUE(CompareStations(*project, *module, Chinese().Loc()).empty());
    }
}

// The project and module are built separately and differ only in output index 4.
TEST(StationCompare, DigitalOutputsCompareAsTheBitsADownloadSends) {
    // Any value other than 0 is sent as "on": a project value of 5 and a module's 1 agree. When
    // they differ, the project's side is its value as its page shows it: 5, outside the list.
    auto project = Station(kModelDio32);
    Io(*project).m_yConfig[4] = 5;
    auto module = Station(kModelDio32);
    Io(*module).m_yConfig[4] = 1;
    // Both 5 and 1 are sent as "on", so they compare equal.
    EXPECT_TRUE(CompareStations(*project, *module, Chinese().Loc()).empty());
    Io(*module).m_yConfig[4] = 0;
    // Index 4 is channel 5 with the label "Y4". The project's 5 has no list text, so it is shown
    // bare.
    EXPECT_EQ(CompareStations(*project, *module, Chinese().Loc()),
              (std::vector<SettingDifference>{{3, "Y输出", 5, "Y4", "5", "0: OFF"}}));
}
