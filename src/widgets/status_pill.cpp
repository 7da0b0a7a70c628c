/*
 * Shows a status as a label that stays hidden until it is used. showStatus sets the elided text,
 * the full tooltip and the accessible name. applyClasses then rebuilds the style classes from the
 * kind and the dimmed flag, so either one can change without losing the other.
 */
#include "widgets/status_pill.h"

#include "widgets/plain_text.h"
#include "widgets/style_class.h"

using namespace Qt::StringLiterals;

namespace kvn {

StatusPill::StatusPill(QWidget *parent)
    : QLabel(parent)
{
    // The text may come from a cluster.
    setTextFormat(Qt::PlainText);
    setContentsMargins(padding, 0, padding, 0);
    setAlignment(Qt::AlignCenter);
    setStyleClass(this, u"status-pill"_s);
    hide();
}

StatusPill::~StatusPill() = default;

void StatusPill::showStatus(const QString &fullText, StatusKind kind, int maxWidth, const QString &shownText)
{
    const QString shown = shownText.isEmpty() ? fullText : shownText;
    setMaximumWidth(maxWidth);
    // The padding on both sides and two more pixels are kept out of the width: a maxWidth of 200
    // leaves 186 pixels for the text.
    setText(fontMetrics().elidedText(shown, Qt::ElideRight, maxWidth - 2 * padding - 2));
    setToolTip(plainToolTip(fullText));
    setAccessibleName(fullText);
    m_kind = kind;
    applyClasses();
    show();
}

void StatusPill::setDimmed(bool dimmed)
{
    // The same value returns early, so the widget is not polished again.
    if (dimmed == m_dimmed)
        return;
    m_dimmed = dimmed;
    applyClasses();
}

void StatusPill::applyClasses()
{
    QString classes = m_kind == StatusKind::Success ? u"status-pill success"_s
        : m_kind == StatusKind::Error               ? u"status-pill error"_s
                                                    : u"status-pill"_s;
    // Dimming is added after the kind, so it is kept across showStatus.
    if (m_dimmed)
        classes += u" dimmed"_s;
    setStyleClass(this, classes);
}

void StatusPill::clearStatus()
{
    hide();
    clear();
    setToolTip({});
}

} // namespace kvn
