#pragma once

#include <QFrame>
#include <QStringList>

class QLabel;
class QPushButton;
class QVBoxLayout;

// The pop-up that puts a placeholder into the path or the body: a title, one item per known
// variable, "No variables yet" when there is none, and "+ New variable…". A press outside
// closes it; its buttons never take the focus from the field.
namespace kvn {

class Catalogue;

class DirectInsertMenu final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DirectInsertMenu)

public:
    explicit DirectInsertMenu(const Catalogue &catalogue, QWidget *parent = nullptr);
    ~DirectInsertMenu() override;

    void setVariables(const QStringList &names);
    void retranslate();
    // Shows the menu with its top-left corner at the pointer, kept on the screen.
    void popup(const QPoint &globalPosition);

Q_SIGNALS:
    void variableChosen(const QString &name);
    void newVariableRequested();
    void closed();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    const Catalogue &m_catalogue;
    QLabel *m_title;
    QLabel *m_empty;
    QPushButton *m_new;
    QVBoxLayout *m_items;
    QStringList m_names;
};

} // namespace kvn
