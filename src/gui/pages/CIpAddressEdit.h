#pragma once
// A four-octet address field (0-255 each) that looks like one edit. Typing three digits, a dot or
// a blank moves on to the next octet; Backspace in an empty octet and Left/Right at an octet's
// edge move between octets. An empty octet reads as 0. A value above 255 stays as typed: the page
// refuses it with a range message (Address() reads it as 255).

#include <QFrame>

#include <array>
#include <cstdint>

class QLineEdit;

namespace kel {

class CIpAddressEdit : public QFrame {
    Q_OBJECT
public:
    explicit CIpAddressEdit(QWidget* parent = nullptr);

    void SetAddress(const std::array<std::uint8_t, 4>& octets);
    std::array<std::uint8_t, 4> Address() const;
    QString Text() const; // "192.168.1.100"
    QLineEdit* Octet(int i) const { return m_octets[i]; }

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void FocusOctet(int i, bool atEnd);

    std::array<QLineEdit*, 4> m_octets{};
};

} // namespace kel
