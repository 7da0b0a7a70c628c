/*
 * Shows the compare tab: a toolbar with the mode buttons, the filter and "Clear all", and under it
 * a scroll area with a loading line, a status line, an action error and the two side panels. It
 * mirrors JsonCompareStore: slotsChanged builds a ComparePair once both slots hold a document,
 * refresh reworks the display with compareDisplay only when the pair, mode or filter terms change,
 * and refreshSide feeds each tree only when its document, pair or visible paths change, which
 * keeps the user's folds across repeated refreshes. Pastes, clears, mode and folds go to the
 * store, the first three as view tasks whose failures come back as messages. The panels sit in one
 * or two columns by the window's width, with body heights taken from its height.
 */
#include "compare/compare_view.h"

#include <algorithm>

#include <QBoxLayout>
#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

#include "compare/compare_engine.h"
#include "compare/compare_panel.h"
#include "i18n/catalogue.h"
#include "results/json_tree_viewer.h"
#include "widgets/input_with_clear.h"
#include "widgets/plain_text.h"
#include "widgets/style_class.h"
#include "widgets/view_task.h"
#include "json/json.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

// Shared by the toolbar and the scrolled content, so their left and right edges line up.
constexpr int viewMargin = 16;
constexpr int sectionSpacing = 12;
// The filter is wide enough for its placeholder, within these bounds.
constexpr int filterMinimumWidth = 240;
constexpr int filterMaximumWidth = 420;

// Changed, and any value outside the switch, falls through to the Changed mark.
JsonHighlight highlightOf(DiffClass diffClass)
{
    switch (diffClass) {
    case DiffClass::OnlyA:
        return JsonHighlight::OnlyA;
    case DiffClass::OnlyB:
        return JsonHighlight::OnlyB;
    case DiffClass::Changed:
        break;
    }
    return JsonHighlight::Changed;
}

// Null only for an empty slot; a slot without data gets one shared null JSON value, so a filled
// slot always has a document to show and compare, and its address never changes between calls.
std::shared_ptr<const boost::json::value> documentOf(const std::optional<CompareSlotEntry> &entry)
{
    if (!entry)
        return nullptr;
    if (entry->data)
        return entry->data;
    static const auto null = std::make_shared<const boost::json::value>();
    return null;
}

// The head's tooltip: which document the slot holds and where it came from.
QString originOf(const CompareSlotEntry &entry)
{
    // A present alias wins over the host even when empty; with label "orders/12" and alias "prod"
    // the tooltip reads "orders/12 · prod", with neither it is just the label.
    const QString from = entry.alias ? *entry.alias : entry.host;
    return from.isEmpty() ? entry.label : entry.label + u" \u00b7 "_s + from;
}

} // namespace

struct CompareView::Side
{
    ComparePanel *panel = nullptr;
    // The paste error: a catalogue key, or a failure's own text.
    QString errorKey;
    QString errorDetail;
    // What the tree was given last; an unchanged input keeps the tree (and its folds) as it is.
    const boost::json::value *shownDocument = nullptr;
    int shownGeneration = -1; // the pair whose marks it shows; -1 for a plain tree
    // -2 matches no value refreshSide ever gives, so the next refresh always hands the tree its
    // visible paths.
    int shownVisible = -2; // the visible paths it was given: their generation, -1 for none
};

CompareView::CompareView(
    JsonCompareStore &store, const Catalogue &catalogue, DesktopServices &desktop, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_catalogue(catalogue)
    , m_left(std::make_unique<Side>())
    , m_right(std::make_unique<Side>())
{
    setObjectName(u"compare-view"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // --- toolbar: the mode at the left, the filter and "Clear all" at the right end
    m_toolbar = new QWidget(this);
    m_toolbar->setObjectName(u"compare-toolbar"_s);
    // As narrow as the window: the row wraps instead of widening the page.
    m_toolbar->setMinimumWidth(1);
    m_toolbarLayout = new QBoxLayout(QBoxLayout::LeftToRight, m_toolbar);
    m_toolbarLayout->setContentsMargins(viewMargin, viewMargin, viewMargin, sectionSpacing);
    m_toolbarLayout->setSpacing(8);

    m_modeGroup = new QWidget(m_toolbar);
    m_modeGroup->setObjectName(u"compare-mode"_s);
    auto *modeLayout = new QHBoxLayout(m_modeGroup);
    modeLayout->setContentsMargins(0, 0, 0, 0);
    modeLayout->setSpacing(6);
    m_modeCaption = new QLabel(m_modeGroup);
    setStyleClass(m_modeCaption, u"muted"_s);
    m_modeButtons = new QButtonGroup(this);
    m_modeButtons->setExclusive(true);
    const auto makeModeButton = [this](const QString &name, CompareMode mode) {
        auto *button = new QPushButton(m_modeGroup);
        button->setObjectName(name);
        button->setCheckable(true);
        setStyleClass(button, u"compare-mode-button"_s);
        m_modeButtons->addButton(button);
        // The click only asks the store; the checked states are set back from the store's mode in
        // refresh.
        connect(button, &QPushButton::clicked, this, [this, mode] { m_store.setMode(mode); });
        return button;
    };
    m_modeDiff = makeModeButton(u"compare-mode-diff"_s, CompareMode::Diff);
    m_modeFull = makeModeButton(u"compare-mode-full"_s, CompareMode::Full);
    modeLayout->addWidget(m_modeCaption);
    modeLayout->addWidget(m_modeDiff);
    modeLayout->addWidget(m_modeFull);

    m_filterGroup = new QWidget(m_toolbar);
    m_filterGroup->setObjectName(u"compare-filter-group"_s);
    auto *filterLayout = new QHBoxLayout(m_filterGroup);
    filterLayout->setContentsMargins(0, 0, 0, 0);
    filterLayout->setSpacing(6);
    m_filterCaption = new QLabel(m_filterGroup);
    setStyleClass(m_filterCaption, u"muted"_s);
    m_filter = new InputWithClear(m_filterGroup);
    m_filter->lineEdit()->setObjectName(u"compare-filter"_s);
    // The caption's mnemonic moves focus to the filter's line edit.
    m_filterCaption->setBuddy(m_filter->lineEdit());
    m_clearAll = new QPushButton(m_filterGroup);
    m_clearAll->setObjectName(u"compare-clear-all"_s);
    setStyleClass(m_clearAll, u"link"_s);
    filterLayout->addWidget(m_filterCaption);
    filterLayout->addWidget(m_filter, 1);
    filterLayout->addWidget(m_clearAll);

    m_toolbarLayout->addWidget(m_modeGroup);
    m_toolbarLayout->addStretch(1);
    m_toolbarLayout->addWidget(m_filterGroup);
    outer->addWidget(m_toolbar);

    // --- below it, scrolling under the toolbar: "Loading…", or the status line and the panels
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"compare-scroll"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(m_scroll);
    content->setObjectName(u"compare-content"_s);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(viewMargin, 0, viewMargin, viewMargin);
    layout->setSpacing(sectionSpacing);
    outer->addWidget(m_scroll, 1);

    m_loading = new QLabel(this);
    m_loading->setObjectName(u"compare-loading"_s);
    setStyleClass(m_loading, u"muted"_s);
    layout->addWidget(m_loading);

    m_status = new QLabel(this);
    m_status->setObjectName(u"compare-status"_s);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    layout->addWidget(m_status);

    m_actionError = new QLabel(this);
    m_actionError->setObjectName(u"compare-error"_s);
    m_actionError->setTextFormat(Qt::PlainText);
    m_actionError->setWordWrap(true);
    setStyleClass(m_actionError, u"error"_s);
    m_actionError->hide();
    layout->addWidget(m_actionError);

    m_panels = new QWidget(this);
    m_panels->setObjectName(u"compare-panels"_s);
    m_panelsLayout = new QGridLayout(m_panels);
    m_panelsLayout->setContentsMargins(0, 0, 0, 0);
    m_panelsLayout->setSpacing(12);
    // The panels are placed in the grid by applyWindowSize, which picks one or two columns.
    m_left->panel = new ComparePanel(CompareSide::Left, catalogue, desktop, m_panels);
    m_right->panel = new ComparePanel(CompareSide::Right, catalogue, desktop, m_panels);
    layout->addWidget(m_panels);
    layout->addStretch(1);
    m_scroll->setWidget(content);

    for (const CompareSide which : { CompareSide::Left, CompareSide::Right }) {
        ComparePanel *p = side(which).panel;
        connect(p, &ComparePanel::setRequested, this, [this, which] { setFromPaste(which); });
        connect(p, &ComparePanel::clearRequested, this, [this, which] { clearSide(which); });
        // The store keeps the folds, so the tab shows the documents as they were left.
        connect(p->tree(), &JsonTreeViewer::foldsChanged, this,
            [this, which] { m_store.setFoldedNodes(which, side(which).panel->tree()->foldedNodes()); });
    }
    // Terms are compared after parsing, so typing "name," after "name" leaves the terms unchanged
    // and skips the refresh.
    connect(m_filter, &InputWithClear::textEdited, this, [this](const QString &text) {
        const QStringList terms = parseFilterTerms(text);
        if (terms == m_terms)
            return;
        m_terms = terms;
        refresh();
    });
    connect(m_clearAll, &QPushButton::clicked, this, &CompareView::clearAll);
    connect(&m_store, &JsonCompareStore::slotsChanged, this, &CompareView::slotsChanged);
    connect(&m_store, &JsonCompareStore::modeChanged, this, &CompareView::refresh);
    connect(&m_store, &JsonCompareStore::loadingChanged, this, &CompareView::refresh);
    connect(&m_catalogue, &Catalogue::languageChanged, this, &CompareView::retranslate);

    // retranslate runs refresh, and slotsChanged reads what the store already holds, so the view
    // is complete before load() finishes; load is started last.
    retranslate();
    applyWindowSize();
    slotsChanged();
    startViewTask(this, m_store.load());
}

CompareView::~CompareView() = default;

CompareView::Side &CompareView::side(CompareSide which)
{
    return which == CompareSide::Left ? *m_left : *m_right;
}

const CompareView::Side &CompareView::side(CompareSide which) const
{
    return which == CompareSide::Left ? *m_left : *m_right;
}

ComparePanel *CompareView::panel(CompareSide which) const
{
    return side(which).panel;
}

QPushButton *CompareView::modeButton(CompareMode mode) const
{
    return mode == CompareMode::Diff ? m_modeDiff : m_modeFull;
}

int CompareView::differenceCount() const
{
    // Zero without a pair, that is unless both slots hold a document.
    return m_pair ? int(m_pair->differences().size()) : 0;
}

void CompareView::retranslate()
{
    const Catalogue &c = m_catalogue;
    m_modeCaption->setText(c.t(u"compare.modeLabel"_s));
    m_modeGroup->setAccessibleName(c.t(u"compare.modeLabel"_s));
    m_modeDiff->setText(c.t(u"compare.modeDiff"_s));
    m_modeFull->setText(c.t(u"compare.modeFull"_s));
    m_filterCaption->setText(c.t(u"compare.filterLabel"_s));
    m_filter->setPlaceholderText(c.t(u"compare.filterPlaceholder"_s));
    // The filter is the placeholder's width plus 56, clamped: a 300-pixel placeholder gives 356, a
    // 150-pixel one 240, a 500-pixel one 420.
    const int placeholderWidth = m_filter->lineEdit()->fontMetrics().horizontalAdvance(
        m_filter->lineEdit()->placeholderText());
    m_filter->setFixedWidth(std::clamp(placeholderWidth + 56, filterMinimumWidth, filterMaximumWidth));
    m_filter->setClearText(c.t(u"common.clearField"_s));
    m_filter->lineEdit()->setAccessibleName(c.t(u"compare.filterLabel"_s));
    m_clearAll->setText(c.t(u"compare.clearAll"_s));
    m_loading->setText(c.t(u"compare.loading"_s));
    // Re-showing each stored error retranslates a catalogue key, while a failure's own text is
    // shown as it was.
    for (const CompareSide which : { CompareSide::Left, CompareSide::Right }) {
        const Side &s = side(which);
        showPasteError(which, s.errorKey, s.errorDetail);
    }
    refresh();
}

void CompareView::slotsChanged()
{
    auto a = documentOf(m_store.left());
    auto b = documentOf(m_store.right());
    // With either slot empty nothing can be compared, so the pair and both documents are let go.
    if (!a || !b) {
        m_pair.reset();
        m_docA.reset();
        m_docB.reset();
    } else if (a != m_docA || b != m_docB) {
        // The pair points into the documents: drop it before them.
        m_pair.reset();
        m_docA = std::move(a);
        m_docB = std::move(b);
        m_pair = std::make_unique<ComparePair>(*m_docA, *m_docB);
        // The generation moves only when a pair is built; a slotsChanged that keeps both document
        // pointers keeps the pair, so the trees are not fed again.
        ++m_pairGeneration;
    }
    for (const CompareSide which : { CompareSide::Left, CompareSide::Right }) {
        const auto &entry = m_store.slot(which);
        // The heads follow the slots on every call, whichever branch ran above.
        side(which).panel->setFilled(entry.has_value(), entry ? originOf(*entry) : QString());
    }
    refresh();
}

void CompareView::refresh()
{
    const bool loading = m_store.loading();
    // The store may allow comparing before the pair exists; both are needed.
    const bool canCompare = m_store.canCompare() && m_pair;
    const CompareMode mode = m_store.mode();
    // Opening the tab refreshes several times with the same inputs: the paths are worked out once.
    const DisplayInputs inputs { canCompare ? m_pairGeneration : -1, mode, m_terms };
    // Without comparing, the generation is -1 and compareDisplay gets no pair.
    if (inputs != m_displayInputs) {
        CompareDisplay display = compareDisplay(canCompare ? m_pair.get() : nullptr, mode, m_terms);
        // Only a different set of paths moves the generation, so a filter change that matches the
        // same paths leaves the trees alone.
        if (display.visiblePaths != m_display.visiblePaths)
            ++m_visibleGeneration;
        m_display = std::move(display);
        m_displayInputs = inputs;
    }

    m_modeDiff->setChecked(mode == CompareMode::Diff);
    m_modeFull->setChecked(mode == CompareMode::Full);
    m_filter->setEnabled(canCompare);
    // Shown while at least one slot holds a document.
    m_clearAll->setVisible(m_store.left() || m_store.right());

    QString status;
    bool boxed = false;
    // Status: "need both" when nothing can be compared, a boxed note when the documents match, a
    // muted note when the filter matches nothing; otherwise it is empty and hidden.
    if (!canCompare) {
        status = m_catalogue.t(u"compare.needBoth"_s);
    } else if (m_display.noDifferences) {
        status = m_catalogue.t(u"compare.noDifferences"_s);
        boxed = true;
    } else if (m_display.noMatches) {
        status = m_catalogue.t(u"compare.filterNoMatches"_s);
    }
    m_status->setText(status);
    setStyleClass(m_status, boxed ? u"compare-status compare-status-box"_s : u"compare-status muted"_s);

    m_loading->setVisible(loading);
    m_status->setVisible(!loading && !status.isEmpty());
    m_panels->setVisible(!loading);
    if (loading) {
        // The panels are hidden; they catch up when the slots have been read.
        m_actionError->hide();
        return;
    }
    refreshSide(CompareSide::Left);
    refreshSide(CompareSide::Right);
}

void CompareView::refreshSide(CompareSide which)
{
    Side &s = side(which);
    ComparePanel *p = s.panel;
    JsonTreeViewer *tree = p->tree();
    const auto &entry = m_store.slot(which);
    const bool canCompare = m_store.canCompare() && m_pair;

    if (!entry) {
        // The tree is emptied only if it showed something; the shown state then goes back to its
        // sentinels, so the next document is fed in full.
        if (s.shownDocument) {
            tree->clear();
            tree->setPathHighlights({});
            tree->setOnlyPaths({});
            tree->setPeerValues({});
        }
        s.shownDocument = nullptr;
        s.shownGeneration = -1;
        s.shownVisible = -2;
        p->showPasteForm();
        return;
    }

    // When comparing but the display shows no trees, both panels show the same message instead.
    if (canCompare && !m_display.showTrees) {
        p->showMessage(m_catalogue.t(
            m_display.noDifferences ? u"compare.noDifferences"_s : u"compare.filterNoMatches"_s));
        return;
    }

    // While comparing, the tree gets the pair's own documents, the ones its marks and peer values
    // point into; otherwise the slot's document as documentOf gives it.
    const std::shared_ptr<const boost::json::value> document
        = which == CompareSide::Left && canCompare ? m_docA
        : which == CompareSide::Right && canCompare ? m_docB
                                                    : documentOf(entry);
    const int generation = canCompare ? m_pairGeneration : -1;
    // A document first shown plain and then compared counts as new, since its generation goes from
    // -1 to the pair's.
    const bool fed = s.shownDocument != document.get() || s.shownGeneration != generation;
    if (fed) {
        tree->setData(document);
        if (canCompare) {
            // One map of marks for both trees.
            if (m_highlightsGeneration != m_pairGeneration) {
                m_highlights.clear();
                m_highlights.reserve(qsizetype(m_pair->differences().size()));
                for (const ComparePair::Difference &difference : m_pair->differences())
                    m_highlights.insert(QString::fromStdString(difference.path), highlightOf(difference.diffClass));
                m_highlightsGeneration = m_pairGeneration;
            }
            tree->setPathHighlights(m_highlights);
            // Side 0 is A, so the left tree is given B's values at each differing path.
            tree->setPeerValues(m_pair->peerValueMap(which == CompareSide::Left ? 0 : 1));
        } else {
            tree->setPathHighlights({});
            tree->setPeerValues({});
        }
        s.shownDocument = document.get();
        s.shownGeneration = generation;
        // After new data the visible paths must be given again, so the sentinel forces the step
        // below.
        s.shownVisible = -2;
    }
    // No visible paths: every path.
    const int visible = canCompare ? m_visibleGeneration : -1;
    if (visible != s.shownVisible) {
        // A display with no set of visible paths gives an empty set here; outside comparing the
        // set is always empty.
        tree->setOnlyPaths(canCompare ? m_display.visiblePaths.value_or(QSet<QString>()) : QSet<QString>());
        s.shownVisible = visible;
    }
    // A document drawn anew shows the folds the user left on it, here or in an earlier view.
    if (fed)
        tree->setFoldedNodes(m_store.foldedNodes(which));
    p->showTree();
}

void CompareView::setFromPaste(CompareSide which)
{
    Side &s = side(which);
    ComparePanel *p = s.panel;
    // A paste already being stored makes a second request a no-op.
    if (p->isBusy())
        return;
    showPasteError(which, {});
    const QString text = p->pasteText().trimmed();
    if (text.isEmpty()) {
        showPasteError(which, u"compare.manualEmpty"_s);
        return;
    }
    // Only text that parses as JSON reaches the store; an empty or invalid one stays in the field
    // with a catalogue error.
    JsonParseResult parsed = parseJson(text);
    if (!parsed.ok()) {
        showPasteError(which, u"compare.manualInvalidJson"_s);
        // Where the text goes wrong, for the one who corrects it.
        p->pasteErrorLabel()->setToolTip(plainToolTip(parsed.error.message));
        return;
    }
    m_actionError->hide();
    p->setBusy(true);
    startViewTask(
        this, m_store.setFromManual(which, std::move(*parsed.value)),
        [this, which](SlotSetResult) {
            ComparePanel *done = side(which).panel;
            done->setPasteText({});
            showPasteError(which, {});
            done->setBusy(false);
        },
        [this, which](const QString &message) {
            // The text stays in the field for another try.
            side(which).panel->setBusy(false);
            // With no key the store's message is shown as written, and stays untranslated on a
            // language change.
            showPasteError(which, {}, message);
        });
}

void CompareView::clearSide(CompareSide which)
{
    m_actionError->hide();
    startViewTask(
        this, m_store.clearSide(which),
        [this, which] {
            // The field is emptied so the slot's next paste form does not offer the old text.
            side(which).panel->setPasteText({});
            showPasteError(which, {});
        },
        [this](const QString &message) { showActionError(message); });
}

void CompareView::clearAll()
{
    m_actionError->hide();
    // The result is ignored; unlike clearSide the paste fields keep their text.
    startViewTask(this, m_store.clearAll(), [](bool) { },
        [this](const QString &message) { showActionError(message); });
}

void CompareView::showPasteError(CompareSide which, const QString &key, const QString &detail)
{
    Side &s = side(which);
    // Kept so retranslate can show the error again in the new language; a key wins over a detail.
    s.errorKey = key;
    s.errorDetail = detail;
    s.panel->setPasteError(key.isEmpty() ? detail : m_catalogue.t(key));
    // The tooltip is cleared only with the error itself, so the parse position set just after an
    // invalid-JSON error stays.
    if (key.isEmpty() && detail.isEmpty())
        s.panel->pasteErrorLabel()->setToolTip({});
}

void CompareView::showActionError(const QString &message)
{
    m_actionError->setText(message);
    // An empty message hides the line.
    m_actionError->setVisible(!message.isEmpty());
}

// --- size: one or two columns by the window's width, panel bodies by its height

void CompareView::applyWindowSize()
{
    // Before the view is placed in a window, window() is the view itself.
    const QWidget *w = window();
    const bool oneColumn = w->width() <= compareOneColumnMaxWidth;
    // The empty-grid check makes the first call place the panels even though the column mode has
    // not changed.
    if (oneColumn != m_oneColumn || m_panelsLayout->count() == 0) {
        m_oneColumn = oneColumn;
        m_panelsLayout->removeWidget(m_left->panel);
        m_panelsLayout->removeWidget(m_right->panel);
        if (oneColumn) {
            m_panelsLayout->addWidget(m_left->panel, 0, 0);
            m_panelsLayout->addWidget(m_right->panel, 1, 0);
            // In one column the second column gets no stretch, so it takes no width.
            m_panelsLayout->setColumnStretch(1, 0);
        } else {
            m_panelsLayout->addWidget(m_left->panel, 0, 0);
            m_panelsLayout->addWidget(m_right->panel, 0, 1);
            m_panelsLayout->setColumnStretch(1, 1);
        }
        m_panelsLayout->setColumnStretch(0, 1);
    }
    // The body's height is a share of the window's height, capped at a maximum, and the same for
    // both panels.
    const int body = std::min(int(w->height() * compareBodyHeightShare), compareBodyMaxHeight);
    m_left->panel->setBodyHeight(body);
    m_right->panel->setBodyHeight(body);

    // The toolbar's one row wraps: the filter goes under the mode when both do not fit.
    const int needed = 2 * viewMargin + m_modeGroup->sizeHint().width() + m_toolbarLayout->spacing()
        + m_filterGroup->sizeHint().width();
    // Before its first layout the toolbar has no width, and then it never wraps.
    const bool wrap = m_toolbar->width() > 0 && needed > m_toolbar->width();
    if (wrap != m_toolbarWrapped) {
        m_toolbarWrapped = wrap;
        m_toolbarLayout->setDirection(wrap ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
        m_toolbarLayout->setAlignment(m_modeGroup, wrap ? Qt::AlignLeft : Qt::Alignment());
        m_toolbarLayout->setAlignment(m_filterGroup, wrap ? Qt::AlignLeft : Qt::Alignment());
    }
}

bool CompareView::eventFilter(QObject *watched, QEvent *event)
{
    // Resizing the window can change the column mode and body heights without resizing this view.
    if (watched == m_watchedWindow && event->type() == QEvent::Resize)
        applyWindowSize();
    return QWidget::eventFilter(watched, event);
}

void CompareView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    QWidget *w = window();
    // The view may be shown in a different window after being moved, so the filter moves to the
    // new one; the view's own resizes reach resizeEvent instead.
    if (w != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = w;
        if (w != this)
            w->installEventFilter(this);
    }
    applyWindowSize();
}

void CompareView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyWindowSize();
}

} // namespace kvn
