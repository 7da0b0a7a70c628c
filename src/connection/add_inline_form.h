#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

namespace kvn {

class Catalogue;
class ServersStore;

// The "save as" form of the saved-servers menu: names the host or group that the servers
// store's open add form describes.
class AddInlineForm final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddInlineForm)

public:
    AddInlineForm(ServersStore &servers, const Catalogue &catalogue, QWidget *parent = nullptr);

    QLineEdit *input() const { return m_input; }
    void retranslate();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void submit();

    ServersStore &m_servers;
    const Catalogue &m_catalogue;
    QLineEdit *m_input;
    QToolButton *m_save;
    QToolButton *m_cancel;
    QLabel *m_hint;
};

} // namespace kvn
