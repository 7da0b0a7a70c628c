#pragma once

#include <functional>
#include <optional>

#include <QString>
#include <QWidget>

class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kvn {

class Catalogue;
class CompactMenu;
class CopiedMark;
class ElidedLabel;
class SpinnerButton;
class StatusPill;
class ConnectionStore;
class DialogService;
class ServerDropdown;
class ServersStore;
class WindowWidthWatcher;

// What the application frame lends the server bar.
struct ServerBarOptions
{
    // The settings gear with its floating panel; placed at the end of the row (reparented) and
    // hidden in the compact form.
    QWidget *settingsMenu = nullptr;
    // Builds the settings panel body for the compact menu panel, under the given parent.
    std::function<QWidget *(QWidget *parent)> createSettingsPanelBody;
    // The window's width breakpoints; the bar follows its own window when there is none.
    const WindowWidthWatcher *widthWatcher = nullptr;
    // An address from the command line: filled in and connected instead of the last host.
    QString startUrl;
};

// The strip at the top of the window: brand, host input with the saved-servers menu,
// authentication, Connect, connection status and settings; compact at 960 px and below.
class ServerBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServerBar)

public:
    ServerBar(ConnectionStore &connection, ServersStore &servers, const Catalogue &catalogue,
        DialogService &dialogs, ServerBarOptions options, QWidget *parent = nullptr);
    ~ServerBar() override;

    bool isCompact() const;
    bool isAuthPanelOpen() const;
    bool isMenuPanelOpen() const;
    ServerDropdown *serversDropdown() const { return m_dropdown; }

    void setAuthPanelOpen(bool open);
    void setMenuPanelOpen(bool open);

Q_SIGNALS:
    void compactChanged(bool compact);
    // The start-up work (saved servers, last host or start address) has finished.
    void started();
    // The start-up reads of the local store (saved servers, last host) are done, before any connect.
    void storedStateRead();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void connectAtStart();
    void buildAuthPanel();
    void placeAuthFields();
    void retranslate();
    void retranslateAuthPanel();
    void syncHost();
    void syncAuth();
    void updateStatus();
    void fitFirstRow();
    void toggleAuthPanel();
    void chooseAuthType(int index);
    void connectNow(bool force);
    void saveCredentials();
    void clearCredentials();
    void showSaveMark();
    void offerTrust();
    void chooseCaFile();
    void forgetTrust();
    void syncTrust();

    ConnectionStore &m_connection;
    ServersStore &m_servers;
    const Catalogue &m_catalogue;
    DialogService &m_dialogs;
    ServerBarOptions m_options;

    const WindowWidthWatcher *m_widthWatcher = nullptr;
    QLineEdit *m_hostInput = nullptr;
    ServerDropdown *m_dropdown = nullptr;
    QToolButton *m_authToggle = nullptr;
    SpinnerButton *m_connectButton = nullptr;
    StatusPill *m_status = nullptr;
    QPushButton *m_trust = nullptr;
    CompactMenu *m_compactMenu = nullptr;

    QFrame *m_authPanel = nullptr;
    QHBoxLayout *m_authRow = nullptr;
    // The credential fields get a row of their own in the compact form, to stay readable.
    QHBoxLayout *m_authFieldsRow = nullptr;
    QLabel *m_authTypeLabel = nullptr;
    QComboBox *m_authType = nullptr;
    QWidget *m_basicFields = nullptr;
    QWidget *m_apiKeyFields = nullptr;
    QLineEdit *m_username = nullptr;
    QLineEdit *m_password = nullptr;
    QLineEdit *m_apiKeyId = nullptr;
    QLineEdit *m_apiKey = nullptr;
    QPushButton *m_save = nullptr;
    // "Saved" on the Save button for a moment after the keychain took the credentials.
    CopiedMark *m_savedMark = nullptr;
    QPushButton *m_clear = nullptr;
    QPushButton *m_caFile = nullptr;
    // What the host's origin trusts besides the system's authorities, and a way to stop that.
    ElidedLabel *m_trustInfo = nullptr;
    QPushButton *m_forgetTrust = nullptr;
    QLabel *m_hint = nullptr;

    bool m_started = false;
    // The start's connect waits for both: the address read and the first frame shown.
    bool m_startAddressRead = false;
    bool m_firstFrameShown = false;
    bool m_connectStarted = false;
    std::optional<QString> m_startAddress;
};

} // namespace kvn
