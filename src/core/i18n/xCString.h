#pragma once
// String members of the records that are kept in XML files (the project, its stations). The value
// is held as UTF-8, the form it has in the file; the dialogs set and read it as UTF-16.

#include <string>
#include <string_view>

namespace kel {
namespace PieXmls {

class MemberBase {
public:
    MemberBase() = default;
    explicit MemberBase(std::string utf8) : m_strValue(std::move(utf8)) {}
    virtual ~MemberBase() = default;

    const std::string& Utf8() const { return m_strValue; }
    void SetUtf8(std::string utf8) { m_strValue = std::move(utf8); }

protected:
    std::string m_strValue;
};

class xCString : public MemberBase {
public:
    xCString() = default;
    explicit xCString(std::u16string_view wide) { SetWide(wide); }

    void SetWide(std::u16string_view wide);
    std::u16string GetWide() const;

    xCString& operator=(std::u16string_view wide) {
        SetWide(wide);
        return *this;
    }
    bool operator==(const xCString& other) const { return m_strValue == other.m_strValue; }
    bool operator!=(const xCString& other) const { return !(*this == other); }
};

} // namespace PieXmls
} // namespace kel
