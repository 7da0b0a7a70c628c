#pragma once

#include <QList>
#include <QListWidget>

namespace kvn {

struct MappingField;

// The list of field-name suggestions under a field input: the name, and its mapping type
// right-aligned and dimmed. It never takes the focus, so the input keeps it while the user picks.
class FieldHintList final : public QListWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FieldHintList)

public:
    static constexpr int rowHeight = 24;

    explicit FieldHintList(QWidget *parent = nullptr);
    ~FieldHintList() override;

    // Shows `fields` with `highlight` marked, at most `visibleRows` rows high (the rest scrolls);
    // hidden when there is nothing to suggest. `showIndexType`: a field without a type shows its
    // mapping type name instead.
    void showFields(const QList<MappingField> &fields, int highlight, int visibleRows, bool showIndexType);
};

} // namespace kvn
