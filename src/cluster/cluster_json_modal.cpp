/*
 * Shows a JSON value in a panel centred on a dimmed layer that covers its parent window. The
 * constructor builds the panel, fits itself to the window and filters the window's events, so that
 * the layer and panel follow each resize. The body comes from the given factory or, without one,
 * from a read-only pretty-printed text. Copy writes the pretty JSON to the clipboard and shows the
 * copied label for two seconds, then the timer restores the label through retranslate. Escape, the
 * close button and backdrop clicks only emit closeRequested.
 */
#include "cluster/cluster_json_modal.h"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "i18n/catalogue.h"
#include "platform/platform_context.h"
#include "json/json.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {
// How long, in milliseconds, the copy button reads as copied after a successful clipboard write.
constexpr int copiedMs = 2000;
}

QWidget *jsonTextBody(const boost::json::value &data, QWidget *parent)
{
    auto *text = new QPlainTextEdit(parent);
    text->setObjectName(u"cluster-json-text"_s);
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setPlainText(prettyJson(data));
    return text;
}

ClusterJsonModal::ClusterJsonModal(QWidget *window, const Catalogue &catalogue, DesktopServices &desktop,
    const JsonBodyFactory &body, QString title, boost::json::value data)
    : QWidget(window)
    , m_catalogue(catalogue)
    , m_desktop(desktop)
    , m_title(std::move(title))
    , m_data(std::move(data))
{
    setObjectName(u"cluster-json-modal"_s);
    // Keeps backdrop clicks from reaching the widgets underneath.
    setAttribute(Qt::WA_NoMousePropagation);

    m_panel = new QWidget(this);
    m_panel->setObjectName(u"cluster-json-modal-panel"_s);
    m_panel->setAttribute(Qt::WA_StyledBackground);
    m_panel->setProperty("class", u"cluster-modal"_s);
    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(16, 12, 16, 16);
    layout->setSpacing(10);

    auto *header = new QHBoxLayout;
    m_titleLabel = new QLabel(m_panel);
    m_titleLabel->setObjectName(u"cluster-json-modal-title"_s);
    m_titleLabel->setWordWrap(true);
    m_titleLabel->setTextFormat(Qt::PlainText);
    QFont bold = m_titleLabel->font();
    bold.setBold(true);
    m_titleLabel->setFont(bold);
    m_titleLabel->setText(m_title);
    header->addWidget(m_titleLabel, 1);
    m_copyButton = new QPushButton(m_panel);
    m_copyButton->setObjectName(u"cluster-json-modal-copy"_s);
    header->addWidget(m_copyButton);
    m_closeButton = new QToolButton(m_panel);
    m_closeButton->setObjectName(u"cluster-json-modal-close"_s);
    m_closeButton->setText(u"×"_s);
    m_closeButton->setAutoRaise(true);
    header->addWidget(m_closeButton);
    layout->addLayout(header);

    // An empty factory falls back to the plain text body. Either body is a child of the panel, so
    // it goes when the modal goes.
    m_body = body ? body(m_data, m_panel) : jsonTextBody(m_data, m_panel);
    layout->addWidget(m_body, 1);

    m_copiedTimer.setSingleShot(true);
    // When the timer ends, retranslate finds it inactive and puts the plain copy label back.
    connect(&m_copiedTimer, &QTimer::timeout, this, &ClusterJsonModal::retranslate);
    connect(m_copyButton, &QPushButton::clicked, this, &ClusterJsonModal::copy);
    connect(m_closeButton, &QToolButton::clicked, this, &ClusterJsonModal::closeRequested);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Window context lets Escape close the modal whichever child of the window has focus.
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &ClusterJsonModal::closeRequested);
    connect(&m_catalogue, &Catalogue::languageChanged, this, &ClusterJsonModal::retranslate);

    // The window's resizes reach eventFilter, which keeps the backdrop and panel fitted to it.
    window->installEventFilter(this);
    retranslate();
    setGeometry(window->rect());
    placePanel();
    show();
    raise();
    m_closeButton->setFocus();
}

ClusterJsonModal::~ClusterJsonModal() = default;

void ClusterJsonModal::retranslate()
{
    // The label depends on whether the copied timer runs, so one method serves language changes, a
    // finished copy and the timer's end.
    m_copyButton->setText(m_catalogue.t(m_copiedTimer.isActive() ? u"common.copied"_s : u"common.copy"_s));
    m_closeButton->setAccessibleName(m_catalogue.t(u"cluster.closeModal"_s));
    m_closeButton->setToolTip(m_catalogue.t(u"cluster.closeModal"_s));
}

void ClusterJsonModal::placePanel()
{
    // Width is the window width less 40, at least 200 and at most 920. A 1000 px window gives
    // min(920, 960) = 920, placed at x = 40.
    const int width = std::min(920, std::max(200, this->width() - 40));
    // Height is the smallest of 900, 85% of the window, and the window less 40 (which is kept at
    // 160 or more). A 600 px window gives min(900, 510, 560) = 510.
    const int height = std::min({ 900, int(this->height() * 0.85), std::max(160, this->height() - 40) });
    m_panel->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

void ClusterJsonModal::copy()
{
    // A failed write changes nothing.
    if (!m_desktop.writeClipboardText(prettyJson(m_data)))
        return;
    m_copiedTimer.start(copiedMs);
    retranslate();
}

void ClusterJsonModal::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Semi-transparent black over the whole window makes the dimmed backdrop. The panel paints its
    // own styled background over it.
    painter.fillRect(rect(), QColor(0, 0, 0, 140));
}

void ClusterJsonModal::mousePressEvent(QMouseEvent *event)
{
    // A press outside the panel counts as a backdrop click. The event is accepted either way, so
    // it goes no further.
    if (!m_panel->geometry().contains(event->position().toPoint()))
        Q_EMIT closeRequested();
    event->accept();
}

bool ClusterJsonModal::eventFilter(QObject *watched, QEvent *event)
{
    // Only the parent's resizes matter here, and the event is still passed on.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        placePanel();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kvn
