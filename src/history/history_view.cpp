/*
 * Shows one host's history as a scrolling column of cards and lets the user apply or clear it.
 * reload() asks loadHistory for the current host and tags each request with a counter, so only the
 * latest answer replaces m_entries. Every state change ends in rebuild(), which throws away all
 * cards and builds them again from m_entries, each with a title, a kind and a shortened summary. A
 * card's click starts HistoryApply::applyHistoryEntry. The clear link asks for confirmation
 * through the platform adapter and then calls clearHostHistory.
 */
#include "history/history_view.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "connection/connection_store.h"
#include "direct/direct_query.h"
#include "history/history_apply.h"
#include "history/history_store.h"
#include "i18n/catalogue.h"
#include "platform/platform_context.h"
#include "widgets/style_class.h"
#include "widgets/view_task.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

// One entry of the list; a click anywhere on it applies it.
class HistoryEntryCard final : public QFrame
{
public:
    // Built without a parent; the list layout reparents the card when rebuild adds it.
    HistoryEntryCard(std::function<void()> onClick, QWidget *parent)
        : QFrame(parent)
        , m_onClick(std::move(onClick))
    {
        setObjectName(u"history-entry"_s);
        setAttribute(Qt::WA_StyledBackground);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        setStyleClass(this, u"history-entry"_s);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Only a left release inside the card counts, so pressing and dragging off the card before
        // letting go does nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onClick();
        QFrame::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_onClick;
};

// A summary is read at a glance. A bulk body of megabytes would take seconds to wrap and lay
// out, again on every resize; its beginning stands for it.
constexpr qsizetype kSummaryMaxChars = 4000;
constexpr int kSummaryMaxLines = 60;

// Cuts at whichever comes first: 4000 characters or the 60th line feed. A 5000-character single
// line keeps its first 4000 characters. 100 lines of ten characters are cut just before the 60th
// line feed and keep 60 lines. Either way an ellipsis line follows.
QString shownSummary(const QString &summary)
{
    qsizetype end = std::min(summary.size(), kSummaryMaxChars);
    int lines = 0;
    for (qsizetype i = 0; i < end; ++i) {
        if (summary.at(i) == u'\n' && ++lines == kSummaryMaxLines) {
            end = i;
            break;
        }
    }
    // Neither cap was hit, which includes a text of exactly 4000 characters, so it is shown whole
    // with no ellipsis.
    if (end == summary.size())
        return summary;
    // Keeps a surrogate pair from being split at the cut; end is never zero here.
    if (summary.at(end - 1).isHighSurrogate())
        --end;
    return summary.left(end) + u"\n…"_s;
}

} // namespace

QString directEntrySummary(const QString &host, const HistoryEntry &entry)
{
    QString text = previewText(host, directQueryFromEntry(entry.directFields()));
    qsizetype end = text.size();
    // Tabs and carriage returns are stripped too; leading whitespace is kept.
    while (end > 0 && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\n' || text.at(end - 1) == u'\t'
               || text.at(end - 1) == u'\r'))
        --end;
    text.truncate(end);
    return text;
}

HistoryView::HistoryView(ConnectionStore &connection, HistoryApply &apply, StorageAdapter &storage,
    PlatformAdapter &platform, const Catalogue &catalogue, QWidget *parent)
    : QWidget(parent)
    , m_connection(connection)
    , m_apply(apply)
    , m_storage(storage)
    , m_platform(platform)
    , m_catalogue(catalogue)
{
    setObjectName(u"history-view"_s);
    setAttribute(Qt::WA_StyledBackground);

    // The content sits in a scroll area. The final stretch keeps the cards packed at the top when
    // they do not fill the height.
    auto *content = new QWidget;
    content->setObjectName(u"history-content"_s);
    content->setAttribute(Qt::WA_StyledBackground);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(16, 12, 16, 16);
    contentLayout->setSpacing(8);
    auto *header = new QHBoxLayout;
    m_status = new QLabel(content);
    m_status->setObjectName(u"history-status"_s);
    setStyleClass(m_status, u"muted"_s);
    m_clear = new QPushButton(content);
    m_clear->setObjectName(u"history-clear"_s);
    m_clear->setFlat(true);
    m_clear->setCursor(Qt::PointingHandCursor);
    setStyleClass(m_clear, u"link danger"_s);
    connect(m_clear, &QPushButton::clicked, this, &HistoryView::clearHistory);
    header->addWidget(m_status, 1);
    header->addWidget(m_clear, 0, Qt::AlignRight);
    contentLayout->addLayout(header);
    m_list = new QVBoxLayout;
    m_list->setSpacing(8);
    contentLayout->addLayout(m_list);
    contentLayout->addStretch(1);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    connect(&m_connection, &ConnectionStore::hostChanged, this, &HistoryView::reload);
    connect(&m_catalogue, &Catalogue::languageChanged, this, &HistoryView::retranslate);
    // retranslate sets the link text first. Both calls end in rebuild, so the widgets built above
    // must exist before them.
    retranslate();
    reload();
}

HistoryView::~HistoryView() = default;

bool HistoryView::canClear() const
{
    // The link is offered only for a settled, non-empty list of a non-blank host.
    return !m_connection.host().trimmed().isEmpty() && !m_loading && !m_entries.isEmpty();
}

void HistoryView::reload()
{
    const QString host = m_connection.host();
    // The counter moves before the blank-host branch too, so switching to no host also invalidates
    // a read still pending for the old host. For example, read 1 for host A is pending when the
    // host becomes B and read 2 starts; read 1 then returns with 1 ≠ 2 and is dropped.
    const quint64 read = ++m_reads;
    if (host.trimmed().isEmpty()) {
        m_entries.clear();
        m_loading = false;
        rebuild();
        return;
    }
    m_loading = true;
    // m_entries is kept, so the previous list stays on screen while loading; the loading line
    // appears only when there is nothing to show.
    rebuild();
    // Only the newest read shows its list; a failed read keeps what was shown.
    startViewTask(
        this, loadHistory(m_storage, host),
        [this, read](const QList<HistoryEntry> &entries) {
            if (read != m_reads)
                return; // the host changed meanwhile: a newer read decides
            m_entries = entries;
            m_loading = false;
            rebuild();
        },
        [this, read](const QString &) {
            // A stale failure leaves the flag to the newer read; m_entries is untouched either
            // way.
            if (read == m_reads)
                m_loading = false;
            rebuild();
        });
}

void HistoryView::clearHistory()
{
    if (!canClear())
        return;
    // The coroutine lambda captures nothing and takes its inputs as parameters, which live in the
    // coroutine frame across the dialog. The view is held by a QPointer, so its destruction during
    // the dialog can be detected.
    auto confirmAndClear = [](QPointer<HistoryView> self, PlatformAdapter &platform, StorageAdapter &storage,
                               QString host, QString question, QString title) -> QCoro::Task<bool> {
        const bool yes = co_await platform.confirm(question, title);
        // A declined dialog, or a view destroyed while the dialog was open, clears nothing. The
        // host cleared is the one read at click time, even if the bar changed during the dialog.
        if (!self || !yes)
            co_return false;
        co_await clearHostHistory(storage, host);
        co_return true;
    };
    startViewTask(this,
        confirmAndClear(this, m_platform, m_storage, m_connection.host(), m_catalogue.t(u"history.confirmClearHistory"_s),
            m_catalogue.t(u"common.confirmTitle"_s)),
        [this](bool cleared) {
            if (!cleared)
                return;
            // The list is emptied locally instead of being read again.
            m_entries.clear();
            rebuild();
        });
}

void HistoryView::retranslate()
{
    m_clear->setText(m_catalogue.t(u"history.clearHistory"_s));
    rebuild();
}

void HistoryView::rebuild()
{
    // takeAt(0) runs until the layout is empty. Deleting a card also deletes its labels and
    // layouts, which are its children.
    while (QLayoutItem *item = m_list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QString host = m_connection.host();
    QString status;
    // The status checks run in order: no host, then loading with nothing to show, then an empty
    // list. A non-empty list gets no status, and the label is hidden.
    if (host.trimmed().isEmpty())
        status = m_catalogue.t(u"history.noHost"_s);
    else if (m_loading && m_entries.isEmpty())
        status = m_catalogue.t(u"history.loading"_s);
    else if (m_entries.isEmpty())
        status = m_catalogue.t(u"history.empty"_s);
    m_status->setText(status);
    m_status->setVisible(!status.isEmpty());
    m_clear->setVisible(canClear());
    if (host.trimmed().isEmpty())
        return;

    HistorySummaryTexts texts;
    texts.selectedFieldsAll = m_catalogue.t(u"history.selectedFieldsAll"_s);
    texts.selectedFields = [this](const QString &joined) {
        return m_catalogue.t(u"history.selectedFields"_s, { { u"fields"_s, joined } });
    };
    texts.filtersHeading = m_catalogue.t(u"history.filters"_s);
    texts.noFilters = m_catalogue.t(u"history.noFilters"_s);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);

    for (const HistoryEntry &entry : std::as_const(m_entries)) {
        // The entry is copied into the click handler, so a click applies the entry as built here
        // even after m_entries is replaced.
        auto *card = new HistoryEntryCard(
            [this, entry] { startViewTask(this, m_apply.applyHistoryEntry(entry)); }, nullptr);
        auto *cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(10, 8, 10, 8);
        cardLayout->setSpacing(4);
        auto *titleRow = new QHBoxLayout;
        QString title = historyEntryLabel(entry);
        if (title.isEmpty())
            title = m_catalogue.t(entry.isConstructor() ? u"history.noIndex"_s : u"history.noUrl"_s);
        auto *titleLabel = new QLabel(title, card);
        titleLabel->setObjectName(u"history-entry-title"_s);
        // Plain text, so markup characters in stored indexes or queries show literally.
        titleLabel->setTextFormat(Qt::PlainText);
        QFont bold = titleLabel->font();
        bold.setBold(true);
        titleLabel->setFont(bold);
        QString kind;
        // A constructor entry with no filter parts is marked as match-all.
        if (entry.isDirect())
            kind = m_catalogue.t(u"history.direct"_s);
        else
            kind = m_catalogue.t(entry.constructorQuery().parts.isEmpty() ? u"history.constructorMatchAll"_s
                                                                         : u"history.constructorWithFilters"_s);
        auto *kindLabel = new QLabel(kind, card);
        kindLabel->setObjectName(u"history-entry-kind"_s);
        setStyleClass(kindLabel, u"muted small"_s);
        titleRow->addWidget(titleLabel);
        titleRow->addWidget(kindLabel);
        titleRow->addStretch(1);
        cardLayout->addLayout(titleRow);
        const QString summary
            = entry.isDirect() ? directEntrySummary(host, entry) : constructorEntrySummary(entry, texts);
        auto *summaryLabel = new QLabel(shownSummary(summary), card);
        summaryLabel->setObjectName(u"history-entry-summary"_s);
        summaryLabel->setTextFormat(Qt::PlainText);
        summaryLabel->setWordWrap(true);
        summaryLabel->setFont(mono);
        setStyleClass(summaryLabel, u"preformatted"_s);
        cardLayout->addWidget(summaryLabel);
        m_list->addWidget(card);
    }
}

} // namespace kvn
