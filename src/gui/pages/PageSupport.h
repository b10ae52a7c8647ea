#pragma once
// Small pieces shared by the station pages: the dialog framework's integer exchange with its two
// standard messages, the leading-integer reading of list texts, and the focus-loss watcher that
// drives the pages' "commit when the focus leaves" rules.

#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace kel {
namespace PieLang {
class PieLocalizer;
}

// The integer at the start of a text, read the way atoi reads it: leading blanks, an optional
// sign, digits; no digits give 0. "3: 5kNTC" gives 3. Values beyond int are clamped.
int LeadingInt(const QString& text);

enum class IntCheck { Ok, NotInteger, OutOfRange };

// A text as a whole integer between min and max: optional blanks around an optional sign and at
// least one digit, nothing else.
IntCheck CheckInt(const QString& text, int min, int max, int& value);

// The standard refusals in the language of the texts: "Enter an integer." and "Enter an integer
// between %d and %d.".
QString IntCheckMessage(const PieLang::PieLocalizer& loc, IntCheck result, int min, int max);

// Checks the text; on failure shows the standard refusal (warning icon, the application title as
// caption) and returns false.
bool ExchangeInt(QWidget* parent, const PieLang::PieLocalizer& loc, const QString& text, int min,
                 int max, int& value);

// Whether w is `ancestor` or lies inside it.
bool IsInside(const QWidget* w, const QWidget* ancestor);

// Reports that the keyboard focus has left a control (and every child of it, so the four octet
// fields of an address edit count as one control).
//
// The report is queued: it runs from the event loop right after the focus change, so it sees
// where the focus went, and a click that both takes the focus and acts (a station in the tree, a
// tab) has its action handled first; that action may already have committed or refused the
// entry, and the report then finds nothing left to do. Focus lost because the window was
// deactivated or a pop-up opened is no loss: the control gets it back with its window.
class FocusLossWatcher : public QObject {
public:
    explicit FocusLossWatcher(QObject* parent) : QObject(parent) {}
    void Watch(QWidget* control, std::function<void(QWidget* control)> onLost);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QWidget* control;
        std::function<void(QWidget*)> onLost;
    };
    std::vector<Entry> m_entries;
};

} // namespace kel
