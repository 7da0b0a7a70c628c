/*
 * Edits the query's `_source` field list as a row of chips, one per name, with an inline input
 * that either adds a name or replaces the chip being edited. The state is m_open (input shown),
 * m_edited (index of the chip under edit, empty while adding), and m_suggesting with m_highlight
 * for the floating FieldHintList. Every change ends in rebuild(), which lays the row out again
 * from the store's sourceFields; the store's sourceFieldsChanged also calls it, so commits only
 * write to the store. An application-wide event filter handles arrow, Enter and Escape keys in the
 * input and closes it on a press outside the input and the list.
 */
#include "constructor/source_fields_picker.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "constructor/cluster_data.h"
#include "constructor/cluster_data_store.h"
#include "constructor/constructor_store.h"
#include "constructor/field_hint_list.h"
#include "i18n/catalogue.h"
#include "platform/platform_context.h"
#include "widgets/input_with_clear.h"
#include "widgets/style_class.h"
#include "widgets/view_task.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

// Chip names wider than this many pixels are elided at the right; the full name stays as the
// accessible name.
constexpr int kChipMaxWidth = 220;

QToolButton *toolButton(const QString &objectName, const QString &classes, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    setStyleClass(button, classes);
    return button;
}

} // namespace

SourceFieldsPicker::SourceFieldsPicker(ConstructorStore &store, ClusterDataStore &clusterData,
    PlatformAdapter &platform, const Catalogue &catalogue, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_clusterData(clusterData)
    , m_platform(platform)
    , m_catalogue(catalogue)
{
    setObjectName(u"source-fields"_s);

    m_label = new QLabel(this);
    m_input = new InputWithClear(this);
    m_input->lineEdit()->setObjectName(u"source-field-input"_s);
    m_input->lineEdit()->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    m_input->setMinimumWidth(160);
    m_input->setMaximumWidth(260);
    // The line edit's key presses go through eventFilter for list navigation and commit.
    m_input->lineEdit()->installEventFilter(this);
    // Hidden until openForAdding or openForEditing sets m_open.
    m_input->hide();
    m_all = toolButton(u"source-all"_s, u"source-all"_s, this);
    m_add = toolButton(u"source-add"_s, u"source-add"_s, this);
    m_clear = toolButton(u"source-clear"_s, u"source-clear"_s, this);
    // The list floats over the form below the row, so opening it moves nothing, and follows
    // the input when the page scrolls.
    m_hints = new FieldHintList(this);
    m_hints->setAnchor(m_input);

    m_row = new QHBoxLayout;
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(4);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(m_row);

    connect(m_all, &QToolButton::clicked, this, &SourceFieldsPicker::openForAdding);
    connect(m_add, &QToolButton::clicked, this, &SourceFieldsPicker::openForAdding);
    connect(m_clear, &QToolButton::clicked, this, &SourceFieldsPicker::clearAll);
    connect(m_input, &InputWithClear::textEdited, this, [this] {
        suggestFromStart();
        updateMark();
    });
    connect(m_input, &InputWithClear::focusGained, this, &SourceFieldsPicker::suggestFromStart);
    // A pressed suggestion is committed as Enter on a highlighted row would be.
    connect(m_hints, &FieldHintList::rowPressed, this, [this](int row) { commit(m_hints->nameAt(row)); });
    connect(&m_store, &ConstructorStore::sourceFieldsChanged, this, &SourceFieldsPicker::rebuild);
    connect(&m_clusterData, &ClusterDataStore::mappingChanged, this, [this] {
        updateSuggestions();
        updateMark();
    });
    connect(&m_catalogue, &Catalogue::languageChanged, this, &SourceFieldsPicker::retranslate);
    // Needed to see presses anywhere in the application, so a press outside closes the input.
    qApp->installEventFilter(this);
    retranslate();
}

SourceFieldsPicker::~SourceFieldsPicker()
{
    if (qApp)
        qApp->removeEventFilter(this);
    // Lent to the page while shown.
    delete m_hints.data();
}

void SourceFieldsPicker::rebuild()
{
    const QStringList &names = m_store.query().sourceFields;
    // An edited position past the end means that name was removed, so the input closes first;
    // close() runs its own rebuild(), and this one then continues.
    if (m_edited && *m_edited >= names.size())
        close();
    // The row is emptied and refilled in order each time, so the input can take the edited chip's
    // place.
    while (m_row->count() > 0)
        delete m_row->takeAt(0); // the layout item only; widgets stay

    // Chips are kept while the names stay the same, so a press that closes the input still
    // reaches the chip it landed on; otherwise they are made again (maybe from within the click
    // of one of them).
    if (names != m_chipNames || m_chips.size() != names.size()) {
        for (QWidget *chip : std::as_const(m_chips)) {
            chip->hide();
            chip->deleteLater();
        }
        m_chips.clear();
        m_chipNames = names;
        for (qsizetype i = 0; i < names.size(); ++i)
            m_chips.append(createChip(int(i), names.at(i)));
        placeChipsAheadOfInput();
    }

    m_row->addWidget(m_label);
    for (qsizetype i = 0; i < m_chips.size(); ++i) {
        // The edited chip is hidden and the input takes its slot: editing position 1 of three
        // names gives label, chip 0, input, chip 2.
        const bool edited = m_open && m_edited == i;
        m_row->addWidget(edited ? static_cast<QWidget *>(m_input) : m_chips.at(i));
        m_chips.at(i)->setVisible(!edited);
    }
    // While adding, the input comes after all chips.
    if (m_open && !m_edited)
        m_row->addWidget(m_input);
    m_input->setVisible(m_open);
    // "All" shows only with no names and "add" only with some, neither while the input is open;
    // clear stays whenever there are names.
    m_all->setVisible(names.isEmpty() && !m_open);
    m_add->setVisible(!names.isEmpty() && !m_open);
    m_clear->setVisible(!names.isEmpty());
    m_row->addWidget(m_all);
    m_row->addWidget(m_add);
    m_row->addWidget(m_clear);
    m_row->addStretch(1);
    // Suggestions and the wrong-field mark depend on the state just laid out, so both are
    // refreshed last.
    updateSuggestions();
    updateMark();
}

// Chips are made after the input and the buttons, so Qt put them last in the widget tree and in
// the window's Tab order; both follow the row instead: the chips come before the input.
void SourceFieldsPicker::placeChipsAheadOfInput()
{
    if (m_chips.isEmpty())
        return;
    // Each chip goes under the input among the siblings, so in the widget tree they come before
    // it.
    for (QWidget *chip : std::as_const(m_chips))
        chip->stackUnder(m_input);
    // Tab order applies to the widget that finally takes focus, so focus proxies are followed to
    // the end.
    QWidget *field = m_input;
    while (field->focusProxy())
        field = field->focusProxy();
    // The last Tab stop ahead of this row; the chips go right after it.
    QWidget *previous = field->previousInFocusChain();
    // Walks back past widgets inside this picker and those Tab never reaches, stopping if it comes
    // round to the input again.
    while (previous != field && (isAncestorOf(previous) || !(previous->focusPolicy() & Qt::TabFocus)))
        previous = previous->previousInFocusChain();
    if (previous == field)
        return; // nothing else takes focus in this window
    // Each chip's buttons, name then remove, are chained in row order right after that stop.
    for (QWidget *chip : std::as_const(m_chips)) {
        for (QToolButton *button : chip->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly)) {
            QWidget::setTabOrder(previous, button);
            previous = button;
        }
    }
}

QWidget *SourceFieldsPicker::createChip(int position, const QString &text)
{
    auto *chip = new QWidget(this);
    setStyleClass(chip, u"source-chip"_s);
    // Lets the style sheet's source-chip rule paint the plain widget's background.
    chip->setAttribute(Qt::WA_StyledBackground);
    auto *name = toolButton(u"source-chip__name"_s, u"source-chip__name"_s, chip);
    name->setText(name->fontMetrics().elidedText(text, Qt::ElideRight, kChipMaxWidth));
    name->setToolTip(m_catalogue.t(u"constructor.editField"_s));
    name->setAccessibleName(text);
    auto *remove = toolButton(u"source-chip__remove"_s, u"source-chip__remove"_s, chip);
    remove->setText(u"×"_s);
    remove->setToolTip(m_catalogue.t(u"constructor.removeField"_s));
    remove->setAccessibleName(m_catalogue.t(u"constructor.removeField"_s));
    auto *chipLayout = new QHBoxLayout(chip);
    chipLayout->setContentsMargins(0, 0, 0, 0);
    chipLayout->setSpacing(0);
    chipLayout->addWidget(name);
    chipLayout->addWidget(remove);
    // The position is captured by value; it stays right only because rebuild() remakes chips
    // whenever names or count change.
    connect(name, &QToolButton::clicked, this, [this, position] { openForEditing(position); });
    connect(remove, &QToolButton::clicked, this, [this, position] { m_store.removeSourceField(position); });
    return chip;
}

QList<MappingField> SourceFieldsPicker::suggestions() const
{
    const QStringList &names = m_store.query().sourceFields;
    QList<MappingField> list;
    // Candidates come from the field index filtered by the typed text; chosen names are dropped,
    // except the one being edited, so it can be picked again.
    const QList<MappingField> all = m_clusterData.fieldIndex()->filterDistinct(std::nullopt, m_input->text());
    for (const MappingField &field : all) {
        const qsizetype at = names.indexOf(field.name);
        if (at < 0 || (m_edited && at == *m_edited))
            list.append(field);
    }
    return list;
}

void SourceFieldsPicker::updateSuggestions()
{
    // Nothing is listed unless the input is open and suggesting, which close() turns off.
    const QList<MappingField> list = m_open && m_suggesting ? suggestions() : QList<MappingField>();
    // The highlight is kept inside the list: 5 over 3 items becomes 2, and an empty list gives 0.
    m_highlight = std::clamp(m_highlight, 0, std::max(0, int(list.size()) - 1));
    // Up to 70% of the window height in rows, at least one: were rowHeight 24, a window 600 high
    // gives 420 / 24 = 17 rows.
    const int rows = std::max(1, int(window()->height() * 0.7) / FieldHintList::rowHeight);
    // A hidden input shows an empty list, so the list has nothing to float beside it.
    m_hints->showFields(m_input->isVisible() ? list : QList<MappingField>(), m_highlight, rows, false);
}

void SourceFieldsPicker::updateMark()
{
    const QString text = m_input->text().trimmed();
    const QStringList &names = m_store.query().sourceFields;
    // An edited name left as it was is not marked, even if the mapping lacks it.
    const bool unchanged = m_edited && *m_edited < names.size() && names.at(*m_edited) == text;
    const QList<MappingField> &fields = m_clusterData.fieldsMap();
    // Marked only with text, a loaded mapping, and a name not found in it.
    m_input->setInputClassEnabled(u"wrong-field"_s,
        !text.isEmpty() && !fields.isEmpty() && !unchanged && !fieldExists(fields, std::nullopt, text));
}

void SourceFieldsPicker::suggestFromStart()
{
    m_suggesting = true;
    m_highlight = 0;
    updateSuggestions();
}

void SourceFieldsPicker::openForAdding()
{
    m_edited.reset();
    // Emptied before m_open is set, so rebuild() places an empty input after the chips.
    m_input->setText({});
    m_open = true;
    rebuild();
    suggestFromStart();
    m_input->lineEdit()->setFocus(Qt::OtherFocusReason);
}

void SourceFieldsPicker::openForEditing(int position)
{
    const QStringList &names = m_store.query().sourceFields;
    if (position < 0 || position >= names.size())
        return;
    m_edited = position;
    m_input->setText(names.at(position));
    m_open = true;
    rebuild();
    suggestFromStart();
    m_input->lineEdit()->setFocus(Qt::OtherFocusReason);
    // Deferred to the next event-loop turn, so the selection is made after the focus handling set
    // off above.
    QTimer::singleShot(0, m_input->lineEdit(), &QLineEdit::selectAll);
}

void SourceFieldsPicker::close()
{
    // Already closed: nothing to reset or rebuild.
    if (!m_open)
        return;
    m_input->setText({});
    m_edited.reset();
    m_suggesting = false;
    m_highlight = 0;
    m_open = false;
    rebuild();
}

void SourceFieldsPicker::commit(const QString &typed)
{
    const QString name = typed.trimmed();
    if (name.isEmpty())
        return;
    if (m_edited) {
        const int position = *m_edited;
        // Closed before the store call, so the rebuild set off by the store finds the input gone
        // and the chip back in place.
        close();
        m_store.replaceSourceField(position, name);
        return;
    }
    // While adding, the input stays open and empty for the next name, with suggestions from the
    // top.
    m_input->setText({});
    m_store.addSourceField(name);
    suggestFromStart();
    m_input->lineEdit()->setFocus(Qt::OtherFocusReason);
}

void SourceFieldsPicker::clearAll()
{
    if (m_store.query().sourceFields.isEmpty())
        return;
    // The store is cleared only if the answer is yes; close() then hides an open input.
    startViewTask(this, m_platform.confirm(m_catalogue.t(u"constructor.confirmClearFields"_s)), [this](bool yes) {
        if (!yes)
            return;
        m_store.clearSourceFields();
        close();
    });
}

bool SourceFieldsPicker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_input->lineEdit() && event->type() == QEvent::KeyPress) {
        // Used only to bound Down and to choose what Enter commits.
        const QList<MappingField> list = m_suggesting ? suggestions() : QList<MappingField>();
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Up:
            // Up stops at the first row.
            m_highlight = std::max(0, m_highlight - 1);
            updateSuggestions();
            return true;
        case Qt::Key_Down:
            m_highlight = std::min(std::max(0, int(list.size()) - 1), m_highlight + 1);
            updateSuggestions();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter commits the highlighted suggestion if there is one, else the typed text, and
            // closes an empty input.
            if (!list.isEmpty())
                commit(list.at(std::clamp(m_highlight, 0, int(list.size()) - 1)).name);
            else if (!m_input->text().trimmed().isEmpty())
                commit(m_input->text());
            else
                close();
            // Handled keys return true, so the line edit does not see them.
            return true;
        case Qt::Key_Escape:
            close();
            return true;
        default:
            break;
        }
    }
    if (event->type() == QEvent::MouseButtonPress && m_open) {
        const auto *widget = qobject_cast<const QWidget *>(watched);
        // A press delivered to a top-level window is narrowed to the child under the cursor.
        if (widget && widget->isWindow()) {
            if (const QWidget *child = widget->childAt(static_cast<QMouseEvent *>(event)->position().toPoint()))
                widget = child;
        }
        const bool inside = widget
            && (widget == m_input || m_input->isAncestorOf(widget) || widget == m_hints || m_hints->isAncestorOf(widget));
        // Any press outside the input and the hint list closes the input, including one on a chip
        // or a button.
        if (widget && !inside)
            close();
    }
    return QWidget::eventFilter(watched, event);
}

void SourceFieldsPicker::retranslate()
{
    const Catalogue &c = m_catalogue;
    m_label->setText(c.t(u"constructor.fields"_s));
    m_all->setText(c.t(u"constructor.fieldsAll"_s));
    m_add->setText(c.t(u"constructor.addField"_s));
    m_add->setToolTip(c.t(u"constructor.addField"_s));
    m_clear->setText(c.t(u"constructor.clearFilters"_s));
    m_input->setClearText(c.t(u"common.clearField"_s));
    // Chip tooltips follow the language too.
    m_chipNames.clear();
    rebuild();
}

} // namespace kvn
