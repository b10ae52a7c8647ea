// A station image of any of the four models, loaded into the model's data object. The first
// input byte picks the model (its index in AllModelCodes), the rest is the image file's bytes.
//   - the load succeeds exactly when the bytes hold a whole image; trailing bytes are ignored;
//   - a loaded image saves to exactly the image's bytes (every field is kept as it came), and
//     loading that again and saving gives the same bytes;
//   - whatever values the image held, the step operations stay inside the 60-element buffers
//     their callers provide and inside the element counts they announce.

#include "FuzzSupport.h"

#include "data/CKelADData.h"
#include "data/CKelIOData.h"
#include "data/CQorDataBase.h"

#include <algorithm>

using kel::fuzz::Require;

namespace {

constexpr std::uint16_t kSteps[] = {1, 2, 3, 4, 5, 17, 18, 33, 34, 35, 36, 37, 39, 40, 41, 42};

void RunSteps(kel::CQorDataBase& station, const std::uint8_t* data, std::size_t size) {
    for (std::uint16_t step : kSteps) {
        std::vector<std::uint16_t> words(kel::kStepBufferWords); // exactly what callers give
        std::vector<std::uint8_t> bits(kel::kStepBufferWords);
        std::uint16_t start = 0;
        const int nWords = station.GetWriteWords(step, words.data(), start);
        Require(nWords >= 0 && nWords <= kel::kStepBufferWords, "write words beyond the buffer");
        const int nBits = station.GetWriteBits(step, bits.data(), start);
        Require(nBits >= 0 && nBits <= kel::kStepBufferWords, "write bits beyond the buffer");
        int count = 0;
        station.GetReadBlock(step, start, count);
        Require(count >= 0 && count <= kel::kStepBufferWords, "a read block beyond the buffer");
        // Values read from a module: the input's bytes again, as a module could send anything.
        for (std::size_t i = 0; i < words.size(); ++i) {
            words[i] = size ? static_cast<std::uint16_t>(data[(2 * i) % size] << 8 |
                                                         data[(2 * i + 1) % size])
                            : 0;
            bits[i] = size ? data[i % size] : 0;
        }
        station.PutReadWords(step, words.data());
        station.PutReadBits(step, bits.data());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const auto& models = kel::AllModelCodes();
    const std::uint16_t model = models[data[0] % models.size()];
    const std::uint8_t* image = data + 1;
    const std::size_t imageSize = size - 1;
    const std::size_t whole =
        model == kel::kModelDio32 ? kel::CKelIOData::kImageSize : kel::CKelADData::kImageSize;

    auto station = kel::CreateStationData(model);
    Require(station != nullptr, "no data object for a known model");
    const bool loaded = station->LoadImage(image, imageSize);
    Require(loaded == (imageSize >= whole), "the load result disagrees with the image's length");
    if (!loaded)
        return 0;

    const std::vector<std::uint8_t> saved = station->SaveImage();
    Require(saved.size() == whole, "a saved image has the wrong length");
    Require(std::equal(saved.begin(), saved.end(), image), "a loaded image saves to other bytes");

    auto again = kel::CreateStationData(model);
    Require(again->LoadImage(saved), "a saved image does not load");
    Require(again->SaveImage() == saved, "load, save, load gives other object bytes");

    RunSteps(*station, image, imageSize);
    return 0;
}
