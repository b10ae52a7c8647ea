#pragma once
// Auto-hide for the main window's docking panes. A docked pane can be pinned away: it collapses
// to a tab on the window's edge where it was docked, and a click on the tab slides it out over
// the client area; a click anywhere else, or Escape, slides it back. The pin button of the slid
// out pane docks it again.
//
// Each pane gets a title bar of its own with the pin, float and close buttons.

#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QToolButton>

#include <map>

class QDockWidget;
class QMainWindow;
class QToolBar;
class QPropertyAnimation;

namespace kel {

// The tab of a collapsed pane; on the left and right edges its text runs downwards.
class SideTab : public QToolButton {
    Q_OBJECT
public:
    SideTab(Qt::Orientation orientation, QWidget* parent);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    Qt::Orientation m_orientation;
};

class AutoHidePanes : public QObject {
    Q_OBJECT
public:
    explicit AutoHidePanes(QMainWindow* window);

    // Gives the pane its title bar and makes it able to auto-hide. description: the tab's tooltip.
    void AddPane(QDockWidget* dock, const QString& description);

    bool IsAutoHidden(const QDockWidget* dock) const;
    // Collapses a docked pane to its tab (a floating pane cannot), or docks it again.
    void SetAutoHidden(QDockWidget* dock, bool hidden);
    // Slides a collapsed pane out over the client area, or back.
    void SlideOut(QDockWidget* dock);
    void SlideBack();
    bool IsSlidOut(const QDockWidget* dock) const;

    // "name:size" of every collapsed pane, for the saved layout; and back.
    QString Saved() const;
    void Restore(const QString& saved);

    SideTab* TabOf(const QDockWidget* dock) const;

signals:
    void Changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Pane {
        QDockWidget* dock = nullptr;
        QString description;
        bool hidden = false;
        Qt::DockWidgetArea area = Qt::LeftDockWidgetArea;
        int size = 200; // width on the left and right, height at the top and bottom
        QWidget* content = nullptr;
        SideTab* tab = nullptr;
    };

    QToolBar* SideBar(Qt::DockWidgetArea area);
    QRect PanelRect(const Pane& pane, int extent) const;
    Pane* Find(const QDockWidget* dock);
    const Pane* Find(const QDockWidget* dock) const;
    void ShowPanelFor(Pane& pane);

    QMainWindow* m_window;
    std::map<const QDockWidget*, Pane> m_panes;
    std::map<Qt::DockWidgetArea, QToolBar*> m_bars;
    QFrame* m_panel;
    QWidget* m_panelBody;
    QToolButton* m_panelPin;
    QPropertyAnimation* m_animation;
    QDockWidget* m_slidOut = nullptr;
};

} // namespace kel
