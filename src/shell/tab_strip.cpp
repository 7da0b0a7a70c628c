/*
 * A horizontally scrolling strip holding one button per tab name, each opening its tab when
 * clicked. Signals keep the labels, the active marker and the cluster tab's monitoring dot in step
 * with the catalogue's language, the navigation's current tab and the cluster store's monitoring
 * flag. After each of those changes and on every resize the strip sets its own fixed height. Each
 * button owns its dot, made on first use and placed again on every resize.
 */
#include "shell/tab_strip.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QWheelEvent>

#include "cluster/cluster_store.h"
#include "i18n/catalogue.h"
#include "shell/navigation.h"
#include "widgets/style_class.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

constexpr int dotSize = 10; // with its 2 px ring in the background colour
// Distance from the dot's right edge to the button's right edge.
constexpr int dotRightInset = 14;

} // namespace

GlobalTabButton::GlobalTabButton(const QString &tab, QWidget *parent)
    : QPushButton(parent)
    , m_tab(tab)
{
    setObjectName(u"global-tab-"_s + tab);
    setCursor(Qt::PointingHandCursor);
    setStyleClass(this, u"global-tab"_s);
}

GlobalTabButton::~GlobalTabButton() = default;

void GlobalTabButton::setActive(bool active)
{
    setStyleClassEnabled(this, u"active"_s, active);
    // The active state also reaches assistive tools through the accessible description.
    setAccessibleDescription(active ? u"current"_s : QString());
}

void GlobalTabButton::setMonitoringDot(bool shown, const QString &text)
{
    // The dot is made on the first call, even one that hides it, and kept for every later call.
    if (!m_dot) {
        m_dot = new QWidget(this);
        m_dot->setObjectName(u"global-tab-monitoring-dot"_s);
        m_dot->setAttribute(Qt::WA_StyledBackground);
        m_dot->setFixedSize(dotSize, dotSize);
        setStyleClass(m_dot, u"global-tab__monitoring-dot"_s);
    }
    m_dot->setToolTip(text);
    m_dot->setAccessibleName(text);
    m_dot->setVisible(shown);
    // The with-dot class marks the button while its dot shows, for the style sheet.
    setStyleClassEnabled(this, u"with-dot"_s, shown);
    placeDot();
}

void GlobalTabButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    placeDot();
}

void GlobalTabButton::placeDot()
{
    // Right-aligned and vertically centred: on a 120×32 button the dot goes to x = 120 − 14 − 10 =
    // 96, y = (32 − 10) / 2 = 11.
    if (m_dot)
        m_dot->move(width() - dotRightInset - dotSize, (height() - dotSize) / 2);
}

TabStrip::TabStrip(
    Navigation &navigation, const ClusterStore &cluster, const Catalogue &catalogue, QWidget *parent)
    : QScrollArea(parent)
    , m_navigation(navigation)
    , m_cluster(cluster)
    , m_catalogue(catalogue)
{
    setObjectName(u"global-tabs"_s);
    setStyleClass(this, u"global-tabs"_s);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // Made in place: moving built buttons into the viewport would polish them all again.
    auto *content = new QWidget(viewport());
    content->setObjectName(u"global-tabs-content"_s);
    auto *layout = new QHBoxLayout(content);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(2);
    // Buttons follow the order of Navigation::tabNames; the trailing stretch keeps them packed to
    // the left.
    for (const QString &tab : Navigation::tabNames()) {
        auto *button = new GlobalTabButton(tab, content);
        m_buttons.insert(tab, button);
        layout->addWidget(button);
        // The tab name is captured by value, so each button opens its own tab.
        connect(button, &QPushButton::clicked, this, [this, tab] { m_navigation.openTab(tab); });
    }
    layout->addStretch(1);
    setWidget(content);

    // Run once here so the strip shows the current state before any signal arrives.
    retranslate();
    showCurrentTab();
    showMonitoring();
    connect(&m_catalogue, &Catalogue::languageChanged, this, &TabStrip::retranslate);
    connect(&m_navigation, &Navigation::currentTabChanged, this, &TabStrip::showCurrentTab);
    connect(&m_cluster, &ClusterStore::monitoringEnabledChanged, this, &TabStrip::showMonitoring);
}

TabStrip::~TabStrip() = default;

void TabStrip::retranslate()
{
    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it)
        it.value()->setText(m_catalogue.t(Navigation::labelKey(it.key())));
    // New labels change the buttons' widths, so the dot's text and the height, which depends on
    // overflow, are redone.
    showMonitoring();
    fitHeight();
}

void TabStrip::showCurrentTab()
{
    const QString current = m_navigation.currentTab();
    for (GlobalTabButton *button : std::as_const(m_buttons))
        button->setActive(button->tab() == current);
    // Scrolls the active tab into view with a 24 px horizontal margin around it.
    if (GlobalTabButton *button = m_buttons.value(current))
        ensureWidgetVisible(button, 24, 0);
}

void TabStrip::showMonitoring()
{
    // Expects a "cluster" tab among the tab names; the dot's tooltip is set even while the dot is
    // hidden.
    m_buttons.value(u"cluster"_s)
        ->setMonitoringDot(m_cluster.monitoringEnabled(), m_catalogue.t(u"cluster.monitoringStatusOn"_s));
    fitHeight();
}

void TabStrip::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    fitHeight();
}

// A plain wheel scrolls the strip sideways, as there is nothing to scroll vertically.
void TabStrip::wheelEvent(QWheelEvent *event)
{
    QScrollBar *bar = horizontalScrollBar();
    // Applies only when the strip can scroll and the wheel has no sideways part; a notch of 120
    // upward moves the bar 120 to the left.
    if (bar->maximum() > 0 && event->angleDelta().x() == 0) {
        bar->setValue(bar->value() - event->angleDelta().y());
        event->accept();
        return;
    }
    QScrollArea::wheelEvent(event);
}

// The strip is exactly as high as its tabs, plus the scroll bar while the tabs overflow.
void TabStrip::fitHeight()
{
    QWidget *content = widget();
    if (!content)
        return;
    // Compares the content's preferred width with the strip's: content of 900 px in a 700 px strip
    // overflows and adds the scroll bar's height.
    const bool overflows = content->sizeHint().width() > width();
    const int barHeight = overflows ? horizontalScrollBar()->sizeHint().height() : 0;
    const int height = content->sizeHint().height() + barHeight + 2 * frameWidth();
    // The height is set only when it changes, so a resize that keeps it causes no new layout pass.
    if (height != this->height())
        setFixedHeight(height);
}

} // namespace kvn
