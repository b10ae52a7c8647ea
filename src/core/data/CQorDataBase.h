#pragma once
// The station data object: one per station of a project. It holds the module's configuration as
// the program edits it, the last monitor values read from the module, and where each block of
// values lives in the module's registers.
//
// Threads: one thread owns a station object (the desktop program's main thread, the command
// line's). The command engine takes what a command writes when it is queued and hands what it
// read back with its report; its worker never touches the object.

#include "data/ImageArchive.h"
#include "data/StationTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kel {

class CQorDataBase {
public:
    virtual ~CQorDataBase();

    // Write steps: fill the caller's buffer (room for 60 words / 60 bytes, one byte per bit) and
    // the start element number (register number for words, bit number for bits); return the
    // element count. Steps this class does not write give 0, start 0, and touch nothing else.
    virtual int GetWriteWords(std::uint16_t step, std::uint16_t* words, std::uint16_t& start);
    virtual int GetWriteBits(std::uint16_t step, std::uint8_t* bits, std::uint16_t& start);
    // Read steps: where the block of a step starts and how many elements it has (0, 0 for steps
    // this class does not read).
    virtual void GetReadBlock(std::uint16_t step, std::uint16_t& start, int& count);
    // Store the values read for a step; steps this class does not read store nothing.
    virtual void PutReadWords(std::uint16_t step, const std::uint16_t* words);
    virtual void PutReadBits(std::uint16_t step, const std::uint8_t* bits);

    virtual std::string GetModelName() const;
    virtual std::uint16_t GetModelCode() const;
    virtual int GetChannelCount() const = 0;
    // The most elements one link call may move.
    virtual int GetMaxPerTransfer() const = 0;

    // Store or load the persistent image, depending on the archive's direction. Returns false
    // when a load finds the image ending early; fields read before that point keep their new
    // values, so the caller should discard the object.
    virtual bool Serialize(ImageArchive& ar) = 0;

    // Convenience wrappers around Serialize.
    std::vector<std::uint8_t> SaveImage();
    bool LoadImage(const std::uint8_t* data, std::size_t size);
    bool LoadImage(const std::vector<std::uint8_t>& image) {
        return LoadImage(image.data(), image.size());
    }

    std::uint8_t m_bMonitoring = 0;    // 1 while this station is being monitored; not persisted
    std::uint16_t m_nModel;            // model code
    std::uint16_t m_nStation = 1;      // Modbus slave address
    std::uint16_t m_nFactoryReset = 0; // value step 17 writes to D1299; not persisted
    // While monitored: since when (ms since the epoch, wall clock) the station has not answered
    // (the end of its last answered pass, or of the first failed one when none answered), 0
    // while it answers. Its values are then the last ones read, not live. Not persisted.
    std::int64_t m_noAnswerSinceMs = 0;
    // When its last monitor pass that answered ended (ms since the epoch), 0 before the first.
    std::int64_t m_lastAnswerMs = 0;
    // While monitored: why the port could not be opened for its last try, for people; empty
    // when the port opened. The station is then not silent: nothing reached it. Not persisted.
    std::string m_lineProblem;
    // What the module at this station's number said of itself when last identified on the line
    // (model code, firmware version, or the exception it refused the read with); not persisted.
    // m_identified is false until the first identification of the program's run.
    bool m_identified = false;
    std::uint16_t m_moduleModel = 0;
    std::uint16_t m_moduleFirmware = 0;
    int m_identRefused = 0;
    // Why the module is not the one the project says, for people, while that holds; empty when
    // it fits or is not known. Monitoring then reads only the ident words of this station.
    std::string m_wrongModel;

    // Tells this object from every other one made while the program runs, a replacement of the
    // same station number included: the engine's reports name the object by number and this.
    std::uint64_t Generation() const { return m_generation; }

protected:
    explicit CQorDataBase(std::uint16_t model) : m_nModel(model), m_generation(NextGeneration()) {}
    // A copy is another object: it gets a generation of its own, and assignment keeps it.
    CQorDataBase(const CQorDataBase& other);
    CQorDataBase& operator=(const CQorDataBase& other);

private:
    static std::uint64_t NextGeneration();
    std::uint64_t m_generation;
};

// A new object with factory values for a model code: 100 digital, 200-202 analog, anything else
// nullptr. The caller sets m_nModel and m_nStation (or loads them from an image).
std::unique_ptr<CQorDataBase> CreateStationData(std::uint16_t model);

// Model name of a code ("KX-AI12", ...), empty for an unknown code.
std::string ModelNameOf(std::uint16_t model);
// A firmware version word (D4095) as the modules mean it: high byte major, low byte minor
// ("1.03").
std::string FirmwareText(std::uint16_t firmware);
// Model code of a name, 0 for an unknown name.
std::uint16_t ModelCodeOf(const std::string& name);
// The four models in the order the station dialog offers them.
const std::vector<std::uint16_t>& AllModelCodes();

} // namespace kel
