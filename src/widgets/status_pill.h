#pragma once

#include <QLabel>

namespace kvn {

enum class StatusKind {
    Neutral,
    Success,
    Error,
};

// A rounded one-line status ("connected · 8.15.0"): the style classes status-pill plus success
// or error colour it; text wider than the allowed width ends in "…" and the whole text is the
// tooltip and the accessible name. Hidden while there is nothing to say.
class StatusPill final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusPill)

public:
    // Horizontal padding of the pill's style rule, kept out of the text's width.
    static constexpr int padding = 6;

    explicit StatusPill(QWidget *parent = nullptr);
    ~StatusPill() override;

    // Shows `shownText` (the whole `fullText` when empty) within `maxWidth` pixels.
    void showStatus(const QString &fullText, StatusKind kind, int maxWidth, const QString &shownText = {});
    void clearStatus();
    // A dimmed pill speaks of something other than what the user now looks at (style class
    // "dimmed"); kept across showStatus().
    void setDimmed(bool dimmed);

    StatusKind kind() const { return m_kind; }
    bool isDimmed() const { return m_dimmed; }

private:
    void applyClasses();

    StatusKind m_kind = StatusKind::Neutral;
    bool m_dimmed = false;
};

} // namespace kvn
