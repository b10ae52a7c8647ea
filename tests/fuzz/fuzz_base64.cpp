// Base64 both ways. The input is taken as bytes to encode and as text to decode:
//   - encoding any bytes and decoding the text gives those bytes back;
//   - text the coder accepts decodes to exactly the bytes its characters carry: never more than
//     its padding allows (a group of two characters gives one byte, of three two);
//   - both sides stay NUL-terminated at their lengths, and a refused text leaves no bytes.

#include "Base64Reference.h"
#include "FuzzSupport.h"

#include "data/CBase64Coder.h"

#include <algorithm>
#include <cstring>

using kel::CBase64Coder;
using kel::fuzz::Require;

namespace {

void EncodeThenDecode(const std::uint8_t* data, unsigned size) {
    CBase64Coder coder;
    coder.Encode(data, size);
    const unsigned textLength = coder.GetTextLength();
    Require(textLength == 4 * ((size + 2) / 3), "encoded text has the wrong length");
    Require(coder.GetText()[textLength] == '\0', "encoded text is not NUL-terminated");
    const std::string text(coder.GetText(), textLength);
    Require(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                   "0123456789+/=") == std::string::npos,
            "encoded text holds a character outside the alphabet");

    CBase64Coder decoder;
    Require(decoder.Decode(text.data(), textLength), "the coder refuses its own text");
    Require(decoder.GetDataLength() == size, "decode of encode has another length");
    Require(size == 0 || std::memcmp(decoder.GetData(), data, size) == 0,
            "decode of encode gives other bytes");
    Require(decoder.GetData()[size] == 0, "decoded bytes are not NUL-terminated");
}

void Decode(const std::uint8_t* data, unsigned size) {
    const char* text = reinterpret_cast<const char*>(data);
    CBase64Coder coder;
    const bool ok = coder.Decode(text, size);

    std::string withoutSpace;
    for (unsigned i = 0; i < size; ++i)
        if (!kel::fuzz::IsBase64WhiteSpace(data[i]))
            withoutSpace += text[i];
    Require(std::string(coder.GetText(), coder.GetTextLength()) == withoutSpace,
            "the text side is not the input without white space");
    Require(coder.GetText()[coder.GetTextLength()] == '\0', "text side is not NUL-terminated");

    if (!ok) {
        Require(coder.GetDataLength() == 0, "a refused text left bytes");
        return;
    }
    const auto expected = kel::fuzz::ReferenceBase64Decode(std::string_view(text, size));
    Require(coder.GetDataLength() <= expected.size(),
            "decoded more bytes than the characters and padding allow");
    Require(coder.GetDataLength() == expected.size(), "decoded fewer bytes than the text holds");
    Require(std::equal(expected.begin(), expected.end(), coder.GetData()),
            "decoded bytes differ from the bits of the text");
    Require(coder.GetData()[coder.GetDataLength()] == 0, "decoded bytes are not NUL-terminated");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16)
        return 0;
    EncodeThenDecode(data, static_cast<unsigned>(size));
    Decode(data, static_cast<unsigned>(size));
    return 0;
}
