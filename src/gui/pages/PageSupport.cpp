/*
 * Reads integers typed into dialog fields and in list texts, and watches for keyboard focus
 * leaving a control. LeadingInt reads a number from the start of a text and ignores the rest, the
 * way atoi does. CheckInt requires the whole text to be one number within a range. IntCheckMessage
 * and ExchangeInt turn a failed check into a localized warning. FocusLossWatcher filters the
 * events of each watched control and of its children, then queues the callback so it runs only
 * after the focus has settled outside that control.
 */
#include "pages/PageSupport.h"

#include "common/MessageBoxes.h"
#include "common/QtText.h"
#include "i18n/FormatText.h"
#include "i18n/PieLocalizer.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPointer>
#include <QWidget>

#include <climits>

namespace kel {

namespace {

// Only these four characters count as blanks, so any other whitespace is treated as text, and
// CheckInt rejects it.
bool IsBlank(QChar c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Reads an optional sign and digits from position i; value clamped to the range of long long.
bool ReadDigits(const QString& text, int& i, long long& value) {
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    // i has already moved past the sign, so a lone "-" or "+" reads no digits and returns false.
    const int first = i;
    value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // Once value reaches LLONG_MAX / 10, later digits are still consumed but no longer added.
        // A very long digit run therefore stays far beyond int, and the callers then clamp or
        // reject it.
        if (value < LLONG_MAX / 10)
            value = value * 10 + (text[i].unicode() - '0');
        ++i;
    }
    if (negative)
        value = -value;
    return i > first;
}

} // namespace

int LeadingInt(const QString& text) {
    int i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    long long value = 0;
    if (!ReadDigits(text, i, value))
        return 0;
    // For example, "99999999999" reads as 99999999999 and comes back as INT_MAX.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

IntCheck CheckInt(const QString& text, int min, int max, int& value) {
    int i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    long long v = 0;
    if (!ReadDigits(text, i, v))
        return IntCheck::NotInteger;
    // Trailing blanks are allowed, but anything after them is not: "12 " passes and "12 x" gives
    // NotInteger.
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    if (i != text.size())
        return IntCheck::NotInteger;
    // The range is compared in long long, so a number too large for int gives OutOfRange instead
    // of wrapping. value is written only on success.
    if (v < min || v > max)
        return IntCheck::OutOfRange;
    value = static_cast<int>(v);
    return IntCheck::Ok;
}

QString IntCheckMessage(const PieLang::PieLocalizer& loc, IntCheck result, int min, int max) {
    switch (result) {
    case IntCheck::Ok:
        return {};
    case IntCheck::NotInteger:
        return ToQ(loc.GetExtString("enter-integer"));
    case IntCheck::OutOfRange:
        break;
    }
    // Reached only for OutOfRange; min and max fill the two placeholders of the message.
    return ToQ(FormatText(loc.GetExtString("enter-integer-range"), {min, max}));
}

bool ExchangeInt(QWidget* parent, const PieLang::PieLocalizer& loc, const QString& text, int min,
                 int max, int& value) {
    const IntCheck result = CheckInt(text, min, max, value);
    if (result == IntCheck::Ok)
        return true;
    MessageBoxes::Instance().Warn(parent, ToQ(loc.GetAppTitle()),
                                  IntCheckMessage(loc, result, min, max));
    return false;
}

bool IsInside(const QWidget* w, const QWidget* ancestor) {
    // Climbs parent by parent up to the top-level widget. A null w gives false.
    for (; w; w = w->parentWidget())
        if (w == ancestor)
            return true;
    return false;
}

void FocusLossWatcher::Watch(QWidget* control, std::function<void(QWidget*)> onLost) {
    // Entries are never removed. The filter reaches only the children that exist when Watch is
    // called.
    m_entries.push_back({control, std::move(onLost)});
    control->installEventFilter(this);
    for (QWidget* child : control->findChildren<QWidget*>())
        child->installEventFilter(this);
}

bool FocusLossWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::FocusOut)
        return false;
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    // Window deactivation and pop-ups are skipped because the focus comes back to the same
    // control.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return false;
    // If watched is not a widget, w is null, and IsInside matches no entry.
    auto* w = qobject_cast<QWidget*>(watched);
    for (const Entry& e : m_entries) {
        if (!IsInside(w, e.control))
            continue;
        // The lambda holds a QPointer, so it does nothing if the control is deleted before the
        // queued call runs.
        QPointer<QWidget> control = e.control;
        auto onLost = e.onLost;
        QMetaObject::invokeMethod(
            this,
            [control, onLost] {
                // The focus is checked again when the call runs, so moving between two children of
                // one control does not count as a loss.
                if (control && !IsInside(QApplication::focusWidget(), control))
                    onLost(control);
            },
            Qt::QueuedConnection);
        // Only the first entry that contains the widget gets the report.
        break;
    }
    return false;
}

} // namespace kel
