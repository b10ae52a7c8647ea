/*
 * Collapses docked panes to tabs on a toolbar at their edge, and slides a collapsed pane's content
 * out in one shared frame over the central widget. Each pane's state lives in a Pane record keyed
 * by its dock. SetAutoHidden moves the dock's content widget into the record, hides the dock and
 * puts a SideTab on that edge's toolbar. The tab's click calls SlideOut, which moves the content
 * into the panel body and animates the panel from a one-pixel strip to the pane's size. Only one
 * pane is slid out at a time (m_slidOut), and an application-wide event filter slides it back.
 * Saved and Restore turn the collapsed panes into a "name:size" list and back.
 */
#include "frame/AutoHidePanes.h"

#include <QApplication>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPropertyAnimation>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolBar>
#include <QVBoxLayout>

namespace kel {

namespace {

// A pin drawn in the palette's text colour: upright when the pane is docked (click: auto-hide),
// lying when it is collapsed (click: dock again).
QIcon PinIcon(const QColor& color, bool lying) {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (lying) {
        // Rotating about the centre (16,16) keeps the lying pin inside the 32-pixel square.
        p.translate(16, 16);
        p.rotate(90);
        p.translate(-16, -16);
    }
    p.setPen(QPen(color, 2.2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(11, 4, 10, 12));
    p.drawLine(QPointF(7, 16), QPointF(25, 16));
    p.drawLine(QPointF(16, 16), QPointF(16, 28));
    p.end();
    return QIcon(pm);
}

QToolButton* TitleButton(QWidget* parent, const QIcon& icon, const QString& name) {
    auto* b = new QToolButton(parent);
    b->setIcon(icon);
    b->setAutoRaise(true);
    // The 32-pixel icons are drawn at 12 pixels, small enough for a pane's title bar.
    b->setIconSize(QSize(12, 12));
    b->setFocusPolicy(Qt::NoFocus);
    b->setObjectName(name);
    return b;
}

// The title bar of a pane: its title, then pin, float and close.
class PaneTitleBar : public QWidget {
public:
    // The bar is parented to the dock and installed with setTitleBarWidget by AddPane, replacing
    // the dock's own title bar and its buttons.
    PaneTitleBar(QDockWidget* dock, AutoHidePanes* panes) : QWidget(dock) {
        auto* title = new QLabel(dock->windowTitle(), this);
        title->setObjectName("paneTitle");
        auto* pin = TitleButton(this, PinIcon(palette().color(QPalette::WindowText), false), "pin");
        auto* floater = TitleButton(this, style()->standardIcon(QStyle::SP_TitleBarNormalButton),
                                    "float");
        auto* close = TitleButton(this, style()->standardIcon(QStyle::SP_TitleBarCloseButton),
                                  "close");
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(6, 2, 2, 2);
        layout->setSpacing(0);
        layout->addWidget(title, 1);
        layout->addWidget(pin);
        layout->addWidget(floater);
        layout->addWidget(close);
        connect(dock, &QDockWidget::windowTitleChanged, title, &QLabel::setText);
        // A floating pane could not collapse anyway, since SetAutoHidden refuses it.
        connect(dock, &QDockWidget::topLevelChanged, pin, [pin](bool floating) {
            pin->setEnabled(!floating); // only a docked pane can collapse to its edge
        });
        connect(pin, &QToolButton::clicked, dock, [dock, panes] { panes->SetAutoHidden(dock, true); });
        connect(floater, &QToolButton::clicked, dock,
                [dock] { dock->setFloating(!dock->isFloating()); });
        connect(close, &QToolButton::clicked, dock, &QDockWidget::close);
    }
};

} // namespace

SideTab::SideTab(Qt::Orientation orientation, QWidget* parent)
    : QToolButton(parent), m_orientation(orientation) {
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setAutoRaise(false);
    setFocusPolicy(Qt::NoFocus);
}

QSize SideTab::sizeHint() const {
    // Adds 12 pixels across and 2 down to the tool button's hint, then swaps the sides for a
    // vertical tab: a 60x22 hint becomes 72x24, or 24x72 on the left or right edge.
    const QSize s = QToolButton::sizeHint() + QSize(12, 2);
    return m_orientation == Qt::Vertical ? s.transposed() : s;
}

void SideTab::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    // Turning 90 degrees clockwise and shifting by the width lines the painter up with the tab's
    // length. The transposed option rect matches it, so the style draws an ordinary horizontal
    // button whose text reads downwards.
    if (m_orientation == Qt::Vertical) {
        p.rotate(90);
        p.translate(0, -width());
        opt.rect = opt.rect.transposed();
    }
    p.drawComplexControl(QStyle::CC_ToolButton, opt);
}

AutoHidePanes::AutoHidePanes(QMainWindow* window) : QObject(window), m_window(window) {
    // The panel is a child of the window but in no layout. It floats over the client area wherever
    // SlideOut sets its geometry.
    m_panel = new QFrame(window);
    m_panel->setObjectName("AutoHidePanel");
    m_panel->setFrameShape(QFrame::StyledPanel);
    m_panel->setAutoFillBackground(true);
    m_panel->hide();
    auto* header = new QWidget(m_panel);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(6, 2, 2, 2);
    auto* title = new QLabel(header);
    title->setObjectName("panelTitle");
    m_panelPin = TitleButton(header, PinIcon(window->palette().color(QPalette::WindowText), true),
                             "dockAgain");
    headerLayout->addWidget(title, 1);
    headerLayout->addWidget(m_panelPin);
    m_panelBody = new QWidget(m_panel);
    auto* bodyLayout = new QVBoxLayout(m_panelBody);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(m_panelBody, 1);
    m_animation = new QPropertyAnimation(m_panel, "geometry", this);
    m_animation->setDuration(140);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    // The pin in the panel's header docks the slid-out pane again.
    connect(m_panelPin, &QToolButton::clicked, this, [this] {
        if (m_slidOut)
            SetAutoHidden(m_slidOut, false);
    });
    // Installed on the application, the filter sees clicks and keys in every widget, which the
    // outside-click and Escape tests in eventFilter need.
    qApp->installEventFilter(this);
}

void AutoHidePanes::AddPane(QDockWidget* dock, const QString& description) {
    // operator[] creates the record on the first call and reuses it on a later one for the same
    // dock.
    Pane& pane = m_panes[dock];
    pane.dock = dock;
    pane.description = description;
    dock->setTitleBarWidget(new PaneTitleBar(dock, this));
}

AutoHidePanes::Pane* AutoHidePanes::Find(const QDockWidget* dock) {
    auto it = m_panes.find(dock);
    return it == m_panes.end() ? nullptr : &it->second;
}

const AutoHidePanes::Pane* AutoHidePanes::Find(const QDockWidget* dock) const {
    auto it = m_panes.find(dock);
    return it == m_panes.end() ? nullptr : &it->second;
}

bool AutoHidePanes::IsAutoHidden(const QDockWidget* dock) const {
    const Pane* pane = Find(dock);
    return pane && pane->hidden;
}

bool AutoHidePanes::IsSlidOut(const QDockWidget* dock) const { return dock && m_slidOut == dock; }

SideTab* AutoHidePanes::TabOf(const QDockWidget* dock) const {
    const Pane* pane = Find(dock);
    return pane ? pane->tab : nullptr;
}

QToolBar* AutoHidePanes::SideBar(Qt::DockWidgetArea area) {
    // The reference into the map lets the bar be created lazily, once per edge, and stored in
    // place.
    QToolBar*& bar = m_bars[area];
    if (!bar) {
        bar = new QToolBar(m_window);
        bar->setObjectName(QString("AutoHideBar%1").arg(int(area)));
        bar->setMovable(false);
        bar->setFloatable(false);
        // With its view action hidden and no context menu, the bar cannot be switched off by the
        // user, which would strand its tabs.
        bar->toggleViewAction()->setVisible(false);
        bar->setContextMenuPolicy(Qt::PreventContextMenu);
        const bool vertical = area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea;
        bar->setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
        // Left, right and top map to their toolbar areas; any other dock area goes to the bottom.
        const Qt::ToolBarArea toolbarArea =
            area == Qt::LeftDockWidgetArea    ? Qt::LeftToolBarArea
            : area == Qt::RightDockWidgetArea ? Qt::RightToolBarArea
            : area == Qt::TopDockWidgetArea   ? Qt::TopToolBarArea
                                              : Qt::BottomToolBarArea;
        m_window->addToolBar(toolbarArea, bar);
        // The bar stays hidden until a tab is added to it.
        bar->hide();
    }
    return bar;
}

void AutoHidePanes::SetAutoHidden(QDockWidget* dock, bool hidden) {
    Pane* pane = Find(dock);
    // An unknown dock, or a call for the state the pane already has, does nothing, so a second
    // collapse never adds a second tab.
    if (!pane || pane->hidden == hidden)
        return;
    if (hidden) {
        const Qt::DockWidgetArea area = m_window->dockWidgetArea(dock);
        if (dock->isFloating() || area == Qt::NoDockWidgetArea)
            return;
        pane->area = area;
        const bool vertical = area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea;
        // The width or height is read only from a visible dock. A hidden one keeps the last
        // recorded size, 200 at first.
        if (dock->isVisible())
            pane->size = vertical ? dock->width() : dock->height();
        // The content is held in the record while collapsed, so SlideOut can show it in the panel
        // and docking again can return it.
        pane->content = dock->widget();
        dock->setWidget(nullptr);
        dock->hide();
        pane->hidden = true;
        QToolBar* bar = SideBar(area);
        pane->tab = new SideTab(vertical ? Qt::Vertical : Qt::Horizontal, bar);
        pane->tab->setText(dock->windowTitle());
        pane->tab->setToolTip(pane->description);
        pane->tab->setObjectName(dock->objectName() + "Tab");
        connect(dock, &QDockWidget::windowTitleChanged, pane->tab, &QToolButton::setText);
        // The tab toggles: a click while its pane is out slides it back.
        connect(pane->tab, &QToolButton::clicked, this, [this, dock] {
            if (IsSlidOut(dock))
                SlideBack();
            else
                SlideOut(dock);
        });
        bar->addWidget(pane->tab);
        bar->show();
    } else {
        // Docking the pane that is slid out first stops the animation and hides the panel, since
        // its content is about to move back into the dock.
        if (m_slidOut == dock) {
            m_animation->stop();
            m_panel->hide();
            m_slidOut = nullptr;
        }
        pane->hidden = false;
        // A dock that had no widget when collapsed gets none back.
        if (pane->content) {
            dock->setWidget(pane->content);
            pane->content->show();
            pane->content = nullptr;
        }
        QToolBar* bar = SideBar(pane->area);
        delete pane->tab;
        pane->tab = nullptr;
        // This pane is already marked not hidden, so the loop counts only other collapsed panes on
        // the same edge. Only when none is left is the bar hidden.
        bool others = false;
        for (const auto& [d, p] : m_panes)
            others = others || (p.hidden && p.area == pane->area);
        if (!others)
            bar->hide();
        dock->show();
        const bool vertical =
            pane->area == Qt::LeftDockWidgetArea || pane->area == Qt::RightDockWidgetArea;
        // Restores the width (left, right) or height (top, bottom) recorded when the pane
        // collapsed.
        m_window->resizeDocks({dock}, {pane->size}, vertical ? Qt::Horizontal : Qt::Vertical);
    }
    emit Changed();
}

// The panel lies against the central widget's side on the pane's edge. With the central widget at
// x 200, 600 wide, and a right pane of extent 250, the x is 799 - 250 + 1 = 550, so both right
// edges are at 799.
QRect AutoHidePanes::PanelRect(const Pane& pane, int extent) const {
    QWidget* central = m_window->centralWidget();
    const QRect c = central ? central->geometry() : m_window->rect();
    switch (pane.area) {
    case Qt::LeftDockWidgetArea:
        return QRect(c.left(), c.top(), extent, c.height());
    case Qt::RightDockWidgetArea:
        return QRect(c.right() - extent + 1, c.top(), extent, c.height());
    case Qt::TopDockWidgetArea:
        return QRect(c.left(), c.top(), c.width(), extent);
    default:
        return QRect(c.left(), c.bottom() - extent + 1, c.width(), extent);
    }
}

void AutoHidePanes::ShowPanelFor(Pane& pane) {
    QLayout* body = m_panelBody->layout();
    // Deleting a layout item does not delete the widget it held; only the body's layout entries
    // go.
    while (QLayoutItem* item = body->takeAt(0))
        delete item;
    // Adding the content to the body's layout reparents it into the panel.
    body->addWidget(pane.content);
    pane.content->show();
    m_panel->findChild<QLabel*>("panelTitle")->setText(pane.dock->windowTitle());
}

void AutoHidePanes::SlideOut(QDockWidget* dock) {
    Pane* pane = Find(dock);
    // Only a collapsed pane that holds content can slide out.
    if (!pane || !pane->hidden || !pane->content)
        return;
    if (m_slidOut && m_slidOut != dock)
        SlideBack();
    m_slidOut = dock;
    ShowPanelFor(*pane);
    const QWidget* central = m_window->centralWidget();
    const QRect c = central ? central->geometry() : m_window->rect();
    const bool vertical =
        pane->area == Qt::LeftDockWidgetArea || pane->area == Qt::RightDockWidgetArea;
    const int limit = vertical ? c.width() : c.height();
    // The extent is the recorded size capped by the central widget's width or height, but at least
    // 60. A size of 200 against a central width of 150 gives 150; a size of 30 gives 60.
    const int extent = std::max(60, std::min(pane->size, limit));
    m_animation->stop();
    m_animation->setStartValue(PanelRect(*pane, 1));
    m_animation->setEndValue(PanelRect(*pane, extent));
    // Setting the start geometry before show keeps the panel from being drawn for a moment where
    // it stood last.
    m_panel->setGeometry(PanelRect(*pane, 1));
    m_panel->show();
    // raise puts the panel above the central widget and the docks it overlaps.
    m_panel->raise();
    m_animation->start();
    pane->content->setFocus();
    emit Changed();
}

void AutoHidePanes::SlideBack() {
    if (!m_slidOut)
        return;
    // The content stays in the panel body while the panel is hidden, until the next SlideOut or a
    // dock-again moves it.
    m_animation->stop();
    m_panel->hide();
    m_slidOut = nullptr;
    emit Changed();
}

QString AutoHidePanes::Saved() const {
    QStringList parts;
    for (const auto& [dock, pane] : m_panes)
        if (pane.hidden)
            parts << QString("%1:%2").arg(dock->objectName()).arg(pane.size);
    return parts.join(',');
}

void AutoHidePanes::Restore(const QString& saved) {
    // A part without ":" yields size 0 and keeps the pane's current size. A name that matches no
    // pane is skipped.
    for (const QString& part : saved.split(',', Qt::SkipEmptyParts)) {
        const QString name = part.section(':', 0, 0);
        const int size = part.section(':', 1, 1).toInt();
        for (auto& [dock, pane] : m_panes) {
            if (dock->objectName() != name)
                continue;
            QDockWidget* d = pane.dock;
            // The pane must stand docked (hidden or not) to collapse to its edge.
            if (d->isFloating())
                continue;
            // The dock is shown first, so SetAutoHidden finds it docked and visible and reads its
            // current width or height.
            d->setVisible(true);
            SetAutoHidden(d, true);
            // The saved size is set after SetAutoHidden, which would otherwise replace it with the
            // dock's current size.
            if (size > 0)
                pane.size = size;
        }
    }
}

bool AutoHidePanes::eventFilter(QObject* watched, QEvent* event) {
    // While nothing is slid out, every event passes through untouched.
    if (!m_slidOut)
        return false;
    if (event->type() == QEvent::MouseButtonPress) {
        auto* w = qobject_cast<QWidget*>(watched);
        const Pane* pane = Find(m_slidOut);
        // The pane's own tab counts as inside. Otherwise a press on it would slide the pane back,
        // and the tab's click would then slide it out again.
        const bool inside = w && (m_panel->isAncestorOf(w) || w == m_panel ||
                                  (pane && pane->tab && (w == pane->tab)));
        // A click on a pop-up (a menu opened from the pane) does not count as leaving it.
        if (!inside && w && w->window()->windowType() != Qt::Popup)
            SlideBack();
    } else if (event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        auto* w = qobject_cast<QWidget*>(watched);
        // Escape is taken only when it comes from a widget inside the panel; the pane slides back
        // and the key goes no further.
        if (w && m_panel->isAncestorOf(w)) {
            SlideBack();
            return true;
        }
    } else if (watched == m_window && event->type() == QEvent::Resize) {
        // The panel's geometry was computed from the central widget at slide-out time and would be
        // wrong after a resize.
        SlideBack();
    }
    return false;
}

} // namespace kel
