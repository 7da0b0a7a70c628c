/*
 * Edits one filter part of the query held in ConstructorStore, found by its position. Each widget
 * handler reads the part from the store, changes one member and writes it back, and sync() fills
 * the widgets from the stored part again. Field text drives suggestions from the cluster's mapping
 * index. They are cached by text, type and index, and shown in a floating FieldHintList that opens
 * and closes through QueryFilters (openSuggestionsOf, then setSuggestionsOpen). eventFilter turns
 * arrow, Enter and Escape presses on the field into highlight moves, picks and closing. arrange()
 * swaps between a one-line and a wrapped layout, and retranslate() refills the translated choices
 * before calling sync().
 */
#include "constructor/filter_row.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "constructor/cluster_data.h"
#include "constructor/cluster_data_store.h"
#include "constructor/constructor_store.h"
#include "constructor/field_hint_list.h"
#include "constructor/filter_parts.h"
#include "constructor/query_filters.h"
#include "i18n/catalogue.h"
#include "widgets/icon_remove_button.h"
#include "widgets/input_with_clear.h"
#include "widgets/style_class.h"
#include "widgets/tab_order.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

// Also the elide width for the nested badge text in sync(), so the label never grows past it.
constexpr int kBadgeMaxWidth = 180;
// Rows the hint list shows at once; suggestions() computes up to maxSuggestions (30), so the rest
// are reached by moving the highlight.
constexpr int kHintsShown = 8;

QComboBox *chooser(const QString &objectName, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(objectName);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return box;
}

InputWithClear *valueInput(const QString &objectName, QWidget *parent)
{
    auto *input = new InputWithClear(parent);
    input->lineEdit()->setObjectName(objectName);
    input->setMinimumWidth(120);
    return input;
}

// A value missing from the box selects entry 0: for the type chooser that is the empty "any type"
// entry, for the boolean chooser the empty entry.
void choose(QComboBox *box, const QString &value)
{
    const int at = box->findData(value);
    box->setCurrentIndex(at >= 0 ? at : 0);
}

} // namespace

FilterRow::FilterRow(int position, ConstructorStore &store, ClusterDataStore &clusterData, QueryFilters &filters,
    const Catalogue &catalogue, QWidget *parent)
    : QWidget(parent)
    , m_position(position)
    , m_store(store)
    , m_clusterData(clusterData)
    , m_filters(filters)
    , m_catalogue(catalogue)
{
    setObjectName(u"filter-row"_s);
    setStyleClass(this, u"filter-row"_s);
    setProperty("partIndex", position);
    setAttribute(Qt::WA_StyledBackground);

    m_type = chooser(u"filter-index-type"_s, this);
    m_field = valueInput(u"filter-field"_s, this);
    m_field->setMinimumWidth(180);
    m_field->lineEdit()->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    // Lets eventFilter see the field's key presses before the line edit handles them.
    m_field->lineEdit()->installEventFilter(this);
    m_clause = chooser(u"filter-clause"_s, this);
    m_kind = chooser(u"filter-type"_s, this);
    m_rangeFrom = chooser(u"filter-range-from"_s, this);
    m_valueFrom = valueInput(u"filter-value-from"_s, this);
    m_rangeTo = chooser(u"filter-range-to"_s, this);
    m_valueTo = valueInput(u"filter-value-to"_s, this);
    m_boolean = chooser(u"filter-boolean"_s, this);
    m_value = valueInput(u"filter-value"_s, this);
    m_remove = new IconRemoveButton(this);
    m_remove->setObjectName(u"filter-remove"_s);
    m_nested = new QLabel(this);
    m_nested->setObjectName(u"filter-nested-badge"_s);
    m_nested->setTextFormat(Qt::PlainText); // a path from the cluster's mapping
    setStyleClass(m_nested, u"muted filter-nested-badge"_s);
    m_nested->setMaximumWidth(kBadgeMaxWidth);

    // The list floats over the rows below, so opening it moves nothing.
    m_hints = new FieldHintList(this);
    m_hints->setAnchor(m_field);

    // m_wrapped starts false, so the first setWrapped(true) is what rebuilds the layout into the
    // block form.
    arrange(false);

    setChoices(m_clause, boolClauseKinds(), boolClauseKinds());
    setChoices(m_rangeFrom, { u"gt"_s, u"gte"_s }, { u"gt"_s, u"gte"_s });
    setChoices(m_rangeTo, { u"lt"_s, u"lte"_s }, { u"lt"_s, u"lte"_s });

    // Handlers use activated, which fires only on a user's choice, so the setCurrentIndex calls in
    // sync() never write back to the store.
    const auto onChoice = [this](QComboBox *box, auto apply) {
        connect(box, &QComboBox::activated, this, [this, box, apply] {
            FilterPart p = part();
            apply(p, box->currentData().toString());
            save(p);
        });
    };
    onChoice(m_clause, [](FilterPart &p, const QString &v) { p.globalType = v; });
    onChoice(m_kind, [](FilterPart &p, const QString &v) { p.filterType = v; });
    onChoice(m_rangeFrom, [](FilterPart &p, const QString &v) { p.rangeFrom = v; });
    onChoice(m_rangeTo, [](FilterPart &p, const QString &v) { p.rangeTo = v; });
    onChoice(m_boolean, [](FilterPart &p, const QString &v) { p.value = v; });
    // Unlike the other choosers this stores the part itself and then calls onPartTypeChange, so
    // that call already sees the new type and re-resolved nested path.
    connect(m_type, &QComboBox::activated, this, [this] {
        const QString type = m_type->currentData().toString();
        FilterPart p = part();
        // The leading entry carries an empty value, stored as no type at all.
        p.type = type.isEmpty() ? std::nullopt : std::optional<QString>(type);
        resolveNestedPathByIndex(p, *m_clusterData.fieldIndex());
        m_store.setPart(m_position, p);
        m_store.onPartTypeChange(m_position);
    });

    // The pointer to member lets the three text inputs share one handler; textEdited is not
    // emitted by the setText calls in sync().
    const auto onValue = [this](InputWithClear *input, QString FilterPart::*member) {
        connect(input, &InputWithClear::textEdited, this, [this, member](const QString &text) {
            FilterPart p = part();
            p.*member = text;
            save(p);
        });
        // Deferred to the event loop so the mouse press that gave focus does not undo the
        // selection.
        connect(input, &InputWithClear::focusGained, this,
            [input] { QTimer::singleShot(0, input->lineEdit(), &QLineEdit::selectAll); });
    };
    onValue(m_valueFrom, &FilterPart::valueFrom);
    onValue(m_valueTo, &FilterPart::valueTo);
    onValue(m_value, &FilterPart::value);

    connect(m_field, &InputWithClear::textEdited, this, &FilterRow::editField);
    // Clearing the field also drops its nested path, and the list reopens from the top entry.
    connect(m_field, &InputWithClear::cleared, this, [this] {
        FilterPart p = part();
        p.field.clear();
        p.nestedPath.clear();
        m_highlight = 0;
        m_filters.openSuggestionsOf(m_position);
        save(p);
    });
    connect(m_field, &InputWithClear::focusGained, this, [this] {
        m_highlight = 0;
        m_filters.openSuggestionsOf(m_position);
    });
    connect(m_hints, &FieldHintList::rowPressed, this, &FilterRow::pick);
    // The row does not delete itself; removal goes through the store by position.
    connect(m_remove, &IconRemoveButton::clicked, this, [this] { m_store.removeFilter(m_position); });

    retranslate();
}

FilterRow::~FilterRow()
{
    // Lent to the page while shown.
    delete m_hints.data();
}

FieldHintList *FilterRow::suggestionList() const
{
    return m_hints;
}

void FilterRow::setWrapped(bool wrapped)
{
    // Rebuilding only on a change avoids tearing down the layout on every resize.
    if (wrapped != m_wrapped)
        arrange(wrapped);
}

void FilterRow::arrange(bool wrapped)
{
    m_wrapped = wrapped;
    setStyleClassEnabled(this, u"wrapped"_s, wrapped);
    // Taking the old layout apart leaves the widgets in place; the new one adopts them again.
    delete layout();
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(wrapped ? 6 : 2);
    if (!wrapped) {
        layout->setContentsMargins(0, 0, 0, 0);
        auto *line = new QHBoxLayout;
        line->setSpacing(6);
        line->addWidget(m_type);
        line->addWidget(m_field, 2);
        line->addWidget(m_clause);
        line->addWidget(m_kind);
        line->addWidget(m_rangeFrom);
        line->addWidget(m_valueFrom, 1);
        line->addWidget(m_rangeTo);
        line->addWidget(m_valueTo, 1);
        line->addWidget(m_boolean);
        line->addWidget(m_value, 2);
        line->addWidget(m_remove);
        line->addWidget(m_nested);
        layout->addLayout(line);
        // The nested badge is a label and takes no tab stop in either form.
        chainTabStops({ m_type, m_field, m_clause, m_kind, m_rangeFrom, m_valueFrom, m_rangeTo, m_valueTo,
            m_boolean, m_value, m_remove });
        return;
    }
    // A bordered block: the choosers on top, then the field and the value across the whole width.
    layout->setContentsMargins(8, 8, 8, 8);
    auto *choosers = new QHBoxLayout;
    choosers->setSpacing(6);
    choosers->addWidget(m_type);
    choosers->addWidget(m_clause);
    choosers->addWidget(m_kind);
    choosers->addStretch(1);
    choosers->addWidget(m_remove);
    layout->addLayout(choosers);
    layout->addWidget(m_field);
    auto *from = new QHBoxLayout;
    from->setSpacing(6);
    from->addWidget(m_rangeFrom);
    from->addWidget(m_valueFrom, 1);
    layout->addLayout(from);
    auto *to = new QHBoxLayout;
    to->setSpacing(6);
    to->addWidget(m_rangeTo);
    to->addWidget(m_valueTo, 1);
    layout->addLayout(to);
    layout->addWidget(m_boolean);
    layout->addWidget(m_value);
    layout->addWidget(m_nested);
    // Tab goes as the block reads: the choosers and the remove button on top first.
    chainTabStops({ m_type, m_clause, m_kind, m_remove, m_field, m_rangeFrom, m_valueFrom, m_rangeTo, m_valueTo,
        m_boolean, m_value });
}

// Each shown widget counts the larger of its minimum size hint and minimum width, plus the 6 px
// line spacing between neighbours. For example, widths 100, 180 and 40 give 320 + 2 × 6 = 332.
// Hidden widgets are skipped, so the result follows the visibility last set by sync().
int FilterRow::lineWidth() const
{
    const QWidget *parts[] = {m_type, m_field, m_clause, m_kind, m_rangeFrom, m_valueFrom,
                              m_rangeTo, m_valueTo, m_boolean, m_value, m_remove, m_nested};
    int width = 0;
    int shown = 0;
    for (const QWidget *part : parts) {
        if (!part || part->isHidden())
            continue;
        width += std::max(part->minimumSizeHint().width(), part->minimumWidth());
        ++shown;
    }
    return width + std::max(0, shown - 1) * 6;
}

FilterPart FilterRow::part() const
{
    const auto &parts = m_store.query().parts;
    // A position past the end of the stored parts yields a fresh newFilterPart instead of an
    // out-of-range read.
    return m_position < parts.size() ? parts.at(m_position) : newFilterPart();
}

void FilterRow::save(const FilterPart &p)
{
    m_store.setPart(m_position, p);
}

// texts must be at least as long as values; the previously selected value is selected again if it
// is still offered.
void FilterRow::setChoices(QComboBox *box, const QStringList &values, const QStringList &texts)
{
    const QString current = box->currentData().toString();
    box->clear();
    for (qsizetype i = 0; i < values.size(); ++i)
        box->addItem(texts.at(i), values.at(i));
    choose(box, current);
}

void FilterRow::editField(const QString &text)
{
    FilterPart p = part();
    p.field = text;
    resolveNestedPathByIndex(p, *m_clusterData.fieldIndex());
    // Opens the list only when it is closed, so each keystroke does not ask again.
    if (!m_open)
        m_filters.openSuggestionsOf(m_position);
    save(p);
}

const QList<MappingField> &FilterRow::suggestions() const
{
    const FilterPart p = part();
    const MappingFieldIndexPtr index = m_clusterData.fieldIndex();
    // The index is compared by pointer, so a new index object recomputes even when its fields are
    // the same; any change of field text or type does too.
    if (index != m_suggestionsIndex || p.field != m_suggestionsText || p.type != m_suggestionsType) {
        m_suggestions = index->filterDistinct(p.type, p.field, maxSuggestions);
        m_suggestionsIndex = index;
        m_suggestionsText = p.field;
        m_suggestionsType = p.type;
    }
    return m_suggestions;
}

void FilterRow::pick(int entry)
{
    const QList<MappingField> list = suggestions();
    // The entry comes from a list press or from m_highlight; anything outside the current list is
    // ignored.
    if (entry < 0 || entry >= list.size())
        return;
    FilterPart p = part();
    p.field = list.at(entry).name;
    resolveNestedPathByIndex(p, *m_clusterData.fieldIndex());
    // Closed before saving, so whatever the save triggers sees the list already shut.
    m_filters.openSuggestionsOf(std::nullopt);
    save(p);
}

void FilterRow::setSuggestionsOpen(bool open)
{
    if (open == m_open)
        return;
    m_open = open;
    updateSuggestions();
}

void FilterRow::updateSuggestions()
{
    // The list may already be gone, destroyed by the page it was lent to.
    if (!m_hints)
        return;
    const QList<MappingField> list = m_open ? suggestions() : QList<MappingField>();
    // Keeps the highlight inside the list: with a highlight of 5 and three suggestions it becomes
    // 2, and an empty list gives 0.
    m_highlight = std::clamp(m_highlight, 0, std::max(0, int(list.size()) - 1));
    // The last argument shows each field's type only when the mapping has more than one index
    // type.
    m_hints->showFields(list, m_highlight, kHintsShown, m_clusterData.indexTypes().size() > 1);
}

bool FilterRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field->lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const auto count = [this] { return suggestions().size(); };
        switch (key) {
        case Qt::Key_Up:
            // Arrow keys are consumed whatever the list's state; Up stops at the first entry.
            m_highlight = std::max(0, m_highlight - 1);
            updateSuggestions();
            return true;
        case Qt::Key_Down:
            // Down stops at the last entry; with no suggestions, max(count, 1) − 1 is 0 and the
            // highlight stays at 0.
            m_highlight = std::min(int(std::max<qsizetype>(count(), 1)) - 1, m_highlight + 1);
            updateSuggestions();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Without suggestions, Enter falls through to the line edit's normal handling.
            if (count() > 0) {
                pick(m_highlight);
                return true;
            }
            break;
        case Qt::Key_Escape:
            // Escape is taken only while the list is open and visible; otherwise it goes on to the
            // widgets above.
            if (m_open && m_hints && !m_hints->isHidden()) {
                m_filters.openSuggestionsOf(std::nullopt);
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FilterRow::sync()
{
    const FilterPart p = part();
    const MappingFieldIndexPtr fields = m_clusterData.fieldIndex();
    const QStringList &types = m_clusterData.indexTypes();

    // The type chooser shows only when the cluster reports index types. Its first entry is the
    // empty value, labelled with the same text as the boolean chooser's empty entry.
    m_type->setVisible(!types.isEmpty());
    if (!types.isEmpty()) {
        QStringList values { QString() };
        QStringList texts { m_catalogue.t(u"constructor.booleanValueEmpty"_s) };
        values += types;
        texts += types;
        setChoices(m_type, values, texts);
        choose(m_type, p.type.value_or(QString()));
    }
    m_field->setText(p.field);
    const QString trimmed = p.field.trimmed();
    // The wrong-field mark needs all three: non-empty text, a mapping with fields, and no such
    // field for the chosen type. A mapping without fields never marks anything.
    m_field->setInputClassEnabled(
        u"wrong-field"_s, !trimmed.isEmpty() && !fields->fields().isEmpty() && !fields->exists(p.type, trimmed));
    choose(m_clause, p.globalType);
    choose(m_kind, p.filterType);

    const bool range = p.filterType == u"range"_s;
    const bool terms = p.filterType == u"terms"_s;
    // Range shows the four range widgets; a boolean field shows the boolean chooser unless the
    // kind is range or terms. For example, "terms" on a boolean field keeps the text input.
    const bool boolean = !range && !terms && fields->isBoolean(p.type, trimmed);
    for (QWidget *w : { static_cast<QWidget *>(m_rangeFrom), static_cast<QWidget *>(m_valueFrom),
             static_cast<QWidget *>(m_rangeTo), static_cast<QWidget *>(m_valueTo) })
        w->setVisible(range);
    m_boolean->setVisible(boolean);
    m_value->setVisible(!range && !boolean);
    choose(m_rangeFrom, p.rangeFrom);
    choose(m_rangeTo, p.rangeTo);
    m_valueFrom->setText(p.valueFrom);
    m_valueTo->setText(p.valueTo);
    m_value->setText(p.value);
    // Both value widgets get p.value; a value other than "true" or "false" leaves the boolean
    // chooser on its empty entry.
    choose(m_boolean, p.value);
    m_value->setPlaceholderText(terms ? m_catalogue.t(u"constructor.termsValuePlaceholder"_s) : QString());

    const bool nested = !p.nestedPath.isEmpty();
    m_nested->setVisible(nested);
    if (nested) {
        const QString text = m_catalogue.t(u"constructor.nestedPathLabel"_s) + u": "_s + p.nestedPath;
        // The badge's tooltip holds the hint text, not the path, so the elided part of a long path
        // is not shown anywhere in the row.
        m_nested->setText(m_nested->fontMetrics().elidedText(text, Qt::ElideRight, kBadgeMaxWidth));
    }
    updateSuggestions();
}

void FilterRow::retranslate()
{
    const Catalogue &c = m_catalogue;
    QStringList kindTexts = filterTypes();
    // This relies on filterTypes() containing "terms"; it is the only kind given a translated
    // label, and the others show their raw values.
    kindTexts[filterTypes().indexOf(u"terms"_s)] = c.t(u"constructor.filterTypeTerms"_s);
    setChoices(m_kind, filterTypes(), kindTexts);
    setChoices(m_boolean, { QString(), u"true"_s, u"false"_s },
        { c.t(u"constructor.booleanValueEmpty"_s), u"true"_s, u"false"_s });
    m_field->setPlaceholderText(c.t(u"constructor.fieldPlaceholder"_s));
    for (InputWithClear *input : { m_field, m_valueFrom, m_valueTo, m_value })
        input->setClearText(c.t(u"common.clearField"_s));
    m_remove->setTitle(c.t(u"constructor.removeFilter"_s));
    m_nested->setToolTip(c.t(u"constructor.nestedPathHint"_s));
    // sync() runs last so that the selections lost by refilling the choosers, and the placeholder,
    // are set from the stored part.
    sync();
}

} // namespace kvn
