/*
 * Builds the top bar of the connection view: brand mark, host input with the saved-server
 * dropdown, authentication toggle, connect button, status pill, certificate trust button and
 * compact menu, plus an authentication panel that is filled only when first opened.
 * ConnectionStore holds the state: edits are pushed into it at once, and its signals drive
 * syncHost, syncAuth, syncTrust and updateStatus back into the widgets. Keychain calls, connects
 * and dialogs run as view tasks with continuations. At the first show, connectAtStart waits for
 * two gates (first frame shown, start address read) before it connects, only once.
 */
#include "connection/server_bar.h"

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include "connection/connection_icons.h"
#include "connection/connection_logic.h"
#include "connection/connection_store.h"
#include "connection/server_dropdown.h"
#include "connection/server_view_layout.h"
#include "connection/servers_store.h"
#include "i18n/catalogue.h"
#include "platform/platform_context.h"
#include "widgets/breakpoints.h"
#include "widgets/brand_mark.h"
#include "widgets/compact_menu.h"
#include "widgets/copied_mark.h"
#include "widgets/elided_label.h"
#include "widgets/first_frame.h"
#include "widgets/palette.h"
#include "widgets/plain_text.h"
#include "widgets/spinner_button.h"
#include "widgets/status_pill.h"
#include "widgets/style_class.h"
#include "widgets/tab_order.h"
#include "widgets/view_task.h"
#include "widgets/window_width_watcher.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

// The first part of the start: the saved servers, then the address to connect to (the start
// address, else the last host) in the host field.
QCoro::Task<std::optional<QString>> readStartAddress(
    ConnectionStore &connection, ServersStore &servers, QString startUrl, std::function<void()> afterReads)
{
    // A failing load of the saved list is swallowed so the start address is still read.
    try {
        co_await servers.load();
    } catch (const std::exception &) {
        // An unreadable list leaves the menu empty; the connection still starts.
    }
    const QString address = startUrl.trimmed();
    // Without a start URL, the store restores the last host and is handed afterReads. With one,
    // afterReads runs here, before the host is set.
    if (address.isEmpty())
        co_return co_await connection.restoreLastHostAddress(std::move(afterReads));
    afterReads();
    connection.setHost(address);
    co_return address;
}

// The second part: the address's stored credentials (a keychain call), then the connect.
QCoro::Task<> connectStartAddress(ConnectionStore &connection, QString address, bool fromStartUrl)
{
    // A restored last host goes through reconnect. A start URL first loads that host's stored
    // credentials, then connects.
    if (!fromStartUrl) {
        co_await connection.reconnect(std::move(address));
        co_return;
    }
    co_await connection.applyCredentialsForHost(address);
    co_await connection.connect();
}

QLineEdit *authField(const QString &objectName, const QString &fieldName, bool masked, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setProperty("fieldName", fieldName);
    // Every auth field turns off auto-capitalisation and prediction. Masked fields also echo as
    // passwords and mark their input as sensitive and hidden to input methods.
    Qt::InputMethodHints hints = Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText;
    if (masked) {
        field->setEchoMode(QLineEdit::Password);
        hints |= Qt::ImhSensitiveData | Qt::ImhHiddenText;
    }
    field->setInputMethodHints(hints);
    return field;
}

// The two fields of one authentication kind, side by side.
QWidget *authFieldPair(QLineEdit *&first, QLineEdit *&second, const QString (&names)[4], QWidget *parent)
{
    // names holds the first field's object name and fieldName property, then the same two for the
    // second field, which is always masked.
    auto *pair = new QWidget(parent);
    first = authField(names[0], names[1], false, pair);
    second = authField(names[2], names[3], true, pair);
    auto *layout = new QHBoxLayout(pair);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(first);
    layout->addWidget(second);
    return pair;
}

QString dateText(const QDateTime &time)
{
    // Converted to UTC first, so the text does not depend on the local time zone.
    return time.toUTC().toString(u"yyyy-MM-dd HH:mm 'UTC'"_s);
}

void setTextKeepingCursor(QLineEdit *input, const QString &text)
{
    // setText moves the caret to the end, so it is skipped when the store only echoes back what
    // the user typed; the caret then stays where they are typing.
    if (input->text() != text)
        input->setText(text);
}

} // namespace

ServerBar::ServerBar(ConnectionStore &connection, ServersStore &servers, const Catalogue &catalogue,
    DialogService &dialogs, ServerBarOptions options, QWidget *parent)
    : QWidget(parent)
    , m_connection(connection)
    , m_servers(servers)
    , m_catalogue(catalogue)
    , m_dialogs(dialogs)
    , m_options(std::move(options))
{
    setObjectName(u"server-bar"_s);
    setAttribute(Qt::WA_StyledBackground);

    // An injected watcher lets the bar share width state with the rest of the window; without one
    // the bar owns its own.
    m_widthWatcher = m_options.widthWatcher ? m_options.widthWatcher : new WindowWidthWatcher(this);

    auto *hostField = new QWidget(this);
    hostField->setObjectName(u"host-field"_s);
    m_hostInput = new QLineEdit(hostField);
    m_hostInput->setObjectName(u"host-input"_s);
    m_hostInput->setInputMethodHints(
        Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhUrlCharactersOnly);
    m_hostInput->setMinimumWidth(160);
    // The filter sees the host input's focus loss (see eventFilter).
    m_hostInput->installEventFilter(this);
    m_dropdown = new ServerDropdown(servers, catalogue, hostField);
    auto *hostLayout = new QHBoxLayout(hostField);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->setSpacing(0);
    hostLayout->addWidget(m_hostInput, 1);
    hostLayout->addWidget(m_dropdown);

    m_authToggle = new QToolButton(this);
    m_authToggle->setObjectName(u"auth-toggle"_s);
    m_authToggle->setCheckable(true);
    // Taking the focus on click lets the host input's focus loss run before the panel opens.
    m_authToggle->setFocusPolicy(Qt::StrongFocus);
    m_authToggle->setIcon(icons::lock(palette::text));
    m_authToggle->setCursor(Qt::PointingHandCursor);
    setStyleClass(m_authToggle, u"icon-button auth-toggle"_s);

    m_connectButton = new SpinnerButton(icons::circularArrowsSymbol(), this);
    m_connectButton->setObjectName(u"connect-button"_s);
    m_connectButton->setIconSize(QSize(16, 16));
    setStyleClass(m_connectButton, u"icon-button connect-button"_s);

    m_status = new StatusPill(this);
    m_status->setObjectName(u"connection-status"_s);
    // Offered while the last attempt failed on a certificate the user may choose to trust.
    m_trust = new QPushButton(this);
    m_trust->setObjectName(u"tls-trust-button"_s);
    m_trust->hide();

    m_compactMenu = new CompactMenu(m_options.createSettingsPanelBody, this);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(8);
    row->addWidget(new BrandMark(*m_widthWatcher, this));
    row->addSpacing(12);
    row->addWidget(hostField, 1);
    row->addWidget(m_authToggle);
    row->addWidget(m_connectButton);
    row->addWidget(m_status);
    row->addWidget(m_trust);
    row->addStretch(0);
    if (m_options.settingsMenu)
        row->addWidget(m_options.settingsMenu);
    row->addWidget(m_compactMenu->button());

    // Filled when first opened (buildAuthPanel): most starts never open it.
    m_authPanel = new QFrame(this);
    m_authPanel->setObjectName(u"auth-panel"_s);
    m_authPanel->setAttribute(Qt::WA_StyledBackground);
    m_authPanel->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(row);
    layout->addWidget(m_authPanel);
    layout->addWidget(m_compactMenu->panel());

    // attach runs after the menu's button and panel are placed in the layouts.
    m_compactMenu->attach(*m_widthWatcher, m_options.settingsMenu);

    // textEdited fires only for user edits, not for setText, so syncHost writing the store's host
    // back does not loop into setHost.
    QObject::connect(m_hostInput, &QLineEdit::textEdited, this,
        [this](const QString &text) { m_connection.setHost(text); });
    // Return and the connect button connect without force; credential changes connect with force.
    QObject::connect(m_hostInput, &QLineEdit::returnPressed, this, [this] { connectNow(false); });
    QObject::connect(m_authToggle, &QToolButton::clicked, this, &ServerBar::toggleAuthPanel);
    QObject::connect(m_connectButton, &QToolButton::clicked, this, [this] { connectNow(false); });
    QObject::connect(m_trust, &QPushButton::clicked, this, &ServerBar::offerTrust);
    QObject::connect(m_widthWatcher, &WindowWidthWatcher::widthChanged, this, &ServerBar::updateStatus);
    // A layout switch is re-emitted, and the same signal also re-places the auth fields.
    QObject::connect(m_widthWatcher, &WindowWidthWatcher::compactChanged, this, &ServerBar::compactChanged);
    QObject::connect(m_widthWatcher, &WindowWidthWatcher::compactChanged, this, &ServerBar::placeAuthFields);

    // A host change closes the panel and refreshes the trust line and the status, which both
    // depend on the host.
    QObject::connect(&connection, &ConnectionStore::hostChanged, this, [this] {
        syncHost();
        setAuthPanelOpen(false);
        syncTrust();
        updateStatus();
    });
    QObject::connect(&connection, &ConnectionStore::authChanged, this, &ServerBar::syncAuth);
    QObject::connect(&connection, &ConnectionStore::trustChanged, this, &ServerBar::syncTrust);
    QObject::connect(&connection, &ConnectionStore::connectionStateChanged, this, &ServerBar::updateStatus);
    QObject::connect(&connection, &ConnectionStore::connectAttemptFinished, this, &ServerBar::updateStatus);
    QObject::connect(&connection, &ConnectionStore::connectingChanged, this, &ServerBar::updateStatus);
    QObject::connect(&catalogue, &Catalogue::languageChanged, this, &ServerBar::retranslate);

    // Initial sync, because the store may already hold a host and credentials before any signal
    // fires.
    syncHost();
    syncAuth();
    retranslate();
}

ServerBar::~ServerBar() = default;

void ServerBar::buildAuthPanel()
{
    // m_authType doubles as the "built" flag. Every other panel member is null until here, which
    // is why the panel methods check it (showSaveMark checks m_save, syncTrust checks m_trustInfo)
    // before touching them.
    if (m_authType)
        return;
    m_authTypeLabel = new QLabel(m_authPanel);
    m_authTypeLabel->setObjectName(u"auth-type-label"_s);
    setStyleClass(m_authTypeLabel, u"muted"_s);
    m_authType = new QComboBox(m_authPanel);
    m_authType->setObjectName(u"auth-type"_s);
    // The item data names the type for chooseAuthType; the item texts are set by
    // retranslateAuthPanel.
    m_authType->addItem(QString(), u"basic"_s);
    m_authType->addItem(QString(), u"apiKey"_s);
    m_authTypeLabel->setBuddy(m_authType);

    m_basicFields = authFieldPair(m_username, m_password,
        { u"auth-username"_s, u"kvn-cluster-user"_s, u"auth-password"_s, u"kvn-cluster-pass"_s }, m_authPanel);
    m_apiKeyFields = authFieldPair(m_apiKeyId, m_apiKey,
        { u"auth-api-key-id"_s, u"kvn-cluster-api-key-id"_s, u"auth-api-key"_s, u"kvn-cluster-api-key"_s },
        m_authPanel);

    m_save = new QPushButton(m_authPanel);
    m_save->setObjectName(u"auth-save"_s);
    setStyleClass(m_save, u"primary"_s);
    m_savedMark = new CopiedMark(this);
    // The mark's changed signal relabels the save button when the mark starts and again when it
    // ends.
    QObject::connect(m_savedMark, &CopiedMark::changed, this, &ServerBar::showSaveMark);
    m_clear = new QPushButton(m_authPanel);
    m_clear->setObjectName(u"auth-clear"_s);
    m_caFile = new QPushButton(m_authPanel);
    m_caFile->setObjectName(u"auth-ca-file"_s);
    m_trustInfo = new ElidedLabel(QString(), m_authPanel);
    m_trustInfo->setObjectName(u"auth-trust"_s);
    m_trustInfo->setTextFormat(Qt::PlainText);
    setStyleClass(m_trustInfo, u"muted"_s);
    m_forgetTrust = new QPushButton(m_authPanel);
    m_forgetTrust->setObjectName(u"auth-forget-trust"_s);
    m_hint = new QLabel(m_authPanel);
    m_hint->setObjectName(u"auth-hint"_s);
    m_hint->setWordWrap(true);
    setStyleClass(m_hint, u"muted auth-hint"_s);

    m_authRow = new QHBoxLayout;
    m_authRow->setSpacing(8);
    m_authRow->addWidget(m_authTypeLabel);
    m_authRow->addWidget(m_authType);
    m_authRow->addWidget(m_save);
    m_authRow->addWidget(m_clear);
    m_authFieldsRow = new QHBoxLayout;
    m_authFieldsRow->setSpacing(8);
    auto *layout = new QVBoxLayout(m_authPanel);
    layout->setContentsMargins(16, 8, 16, 10);
    layout->setSpacing(6);
    layout->addLayout(m_authRow);
    layout->addLayout(m_authFieldsRow);
    // A line of its own, so the compact form keeps its width.
    auto *trustRow = new QHBoxLayout;
    trustRow->setSpacing(8);
    trustRow->addWidget(m_caFile, 0, Qt::AlignLeft);
    trustRow->addWidget(m_trustInfo, 1);
    trustRow->addWidget(m_forgetTrust);
    layout->addLayout(trustRow);
    layout->addWidget(m_hint);
    // The fields are placed for the current width before the first show; later switches come from
    // compactChanged.
    placeAuthFields();

    QObject::connect(m_authType, &QComboBox::activated, this, &ServerBar::chooseAuthType);
    QObject::connect(m_username, &QLineEdit::textEdited, this,
        [this](const QString &text) { m_connection.setAuthUsername(text); });
    QObject::connect(m_password, &QLineEdit::textEdited, this,
        [this](const QString &text) { m_connection.setAuthPassword(text); });
    QObject::connect(m_apiKeyId, &QLineEdit::textEdited, this,
        [this](const QString &text) { m_connection.setAuthApiKeyId(text); });
    QObject::connect(m_apiKey, &QLineEdit::textEdited, this,
        [this](const QString &text) { m_connection.setAuthApiKey(text); });
    for (QLineEdit *field : { m_username, m_password, m_apiKeyId, m_apiKey })
        QObject::connect(field, &QLineEdit::returnPressed, this, [this] { connectNow(false); });
    QObject::connect(m_save, &QPushButton::clicked, this, &ServerBar::saveCredentials);
    QObject::connect(m_clear, &QPushButton::clicked, this, &ServerBar::clearCredentials);
    QObject::connect(m_caFile, &QPushButton::clicked, this, &ServerBar::chooseCaFile);
    QObject::connect(m_forgetTrust, &QPushButton::clicked, this, &ServerBar::forgetTrust);

    // The panel missed every signal sent before it existed, so translations, current credentials
    // and the narrow-width fitting are applied now.
    keepTabOrderInPlace(m_authPanel);
    retranslateAuthPanel();
    syncAuth();
    fitFirstRow();
}

// Wide: type, fields and buttons on one line. Compact: the fields below, across the whole width,
// and the type chooser may shrink (it keeps its whole text as the choice's name).
void ServerBar::placeAuthFields()
{
    if (!m_authType)
        return;
    const bool compact = isCompact();
    // Both pairs are first taken out of whichever row holds them, so the method can run again on
    // every layout switch.
    for (QWidget *pair : { m_basicFields, m_apiKeyFields }) {
        m_authRow->removeWidget(pair);
        m_authFieldsRow->removeWidget(pair);
    }
    if (compact) {
        m_authFieldsRow->addWidget(m_basicFields, 1);
        m_authFieldsRow->addWidget(m_apiKeyFields, 1);
    } else {
        // Inserting the API key pair and then the basic pair at the same index gives the order
        // type, basic, API key. syncAuth shows only one of the two.
        const int afterType = m_authRow->indexOf(m_authType) + 1;
        m_authRow->insertWidget(afterType, m_apiKeyFields, 1);
        m_authRow->insertWidget(afterType, m_basicFields, 1);
    }
    m_authRow->setStretchFactor(m_authType, compact ? 1 : 0);
    m_authType->setSizeAdjustPolicy(
        compact ? QComboBox::AdjustToMinimumContentsLengthWithIcon : QComboBox::AdjustToContents);
    // In compact mode the chooser may shrink to about eight characters and takes the spare width
    // of its row.
    m_authType->setMinimumContentsLength(compact ? 8 : 0);
}

void ServerBar::retranslate()
{
    const Catalogue &c = m_catalogue;
    m_hostInput->setPlaceholderText(c.t(u"connection.hostPlaceholder"_s));
    m_authToggle->setToolTip(c.t(u"connection.toggleAuth"_s));
    m_authToggle->setAccessibleName(c.t(u"connection.toggleAuth"_s));
    m_connectButton->setToolTip(c.t(u"common.connect"_s));
    m_connectButton->setAccessibleName(c.t(u"common.connect"_s));
    m_compactMenu->setTexts({ c.t(u"header.openMenu"_s), c.t(u"header.closeMenu"_s), c.t(u"header.menu"_s) });
    // The panel and the status texts are refreshed too, since both contain translated text.
    retranslateAuthPanel();
    updateStatus();
}

void ServerBar::retranslateAuthPanel()
{
    if (!m_authType)
        return;
    const Catalogue &c = m_catalogue;
    m_authTypeLabel->setText(c.t(u"connection.authType"_s));
    m_authType->setAccessibleName(c.t(u"connection.authType"_s));
    m_authType->setItemText(0, c.t(u"connection.authTypeBasic"_s));
    m_authType->setItemText(1, c.t(u"connection.authTypeApiKey"_s));
    const std::pair<QLineEdit *, QString> fieldLabels[] = {
        { m_username, u"connection.username"_s },
        { m_password, u"connection.password"_s },
        { m_apiKeyId, u"connection.apiKeyId"_s },
        { m_apiKey, u"connection.apiKey"_s },
    };
    for (const auto &[field, key] : fieldLabels) {
        field->setPlaceholderText(c.t(key));
        field->setAccessibleName(c.t(key));
    }
    showSaveMark();
    m_clear->setText(c.t(u"connection.clearCredentials"_s));
    m_caFile->setText(c.t(u"tls.useCaFile"_s));
    m_forgetTrust->setText(c.t(u"tls.forget"_s));
    syncTrust();
    m_hint->setText(c.t(u"connection.authHint"_s) + u' ' + c.t(u"connection.authStorageHint"_s));
}

void ServerBar::syncHost()
{
    const QString before = m_hostInput->text();
    const QString after = m_connection.host();
    if (before == after)
        return;
    // The caret is moved only while the user is in the field; caretAfterRewrite is given the old
    // text, the old caret and the new text to place it.
    const int caret = m_hostInput->cursorPosition();
    m_hostInput->setText(after);
    if (m_hostInput->hasFocus())
        m_hostInput->setCursorPosition(caretAfterRewrite(before, caret, after));
}

void ServerBar::syncAuth()
{
    // The toggle's "active" mark is kept up to date even while the panel is not built.
    setStyleClassEnabled(m_authToggle, u"active"_s, m_connection.hasUsableCredentials());
    if (!m_authType)
        return;
    const AuthType type = m_connection.authType();
    // None shows as the basic choice with the basic fields visible.
    m_authType->setCurrentIndex(type == AuthType::ApiKey ? 1 : 0);
    m_basicFields->setVisible(type != AuthType::ApiKey);
    m_apiKeyFields->setVisible(type == AuthType::ApiKey);
    setTextKeepingCursor(m_username, m_connection.authUsername());
    setTextKeepingCursor(m_password, m_connection.authPassword());
    setTextKeepingCursor(m_apiKeyId, m_connection.authApiKeyId());
    setTextKeepingCursor(m_apiKey, m_connection.authApiKey());
    // Saving is offered only for credentials the store calls usable.
    m_save->setEnabled(m_connection.hasUsableCredentials());
}

// A narrow window's first row gives way rather than growing past the window: the host input may
// get narrower, the saved name and the trust offer are cut shorter (whole in their tooltips; the
// name down to the menu's arrow while the offer is shown), and the authentication panel leaves out
// the label before its chooser.
void ServerBar::fitFirstRow()
{
    const int windowWidth = m_widthWatcher->width();
    // A negative width counts as not narrow.
    const bool narrow = windowWidth >= 0 && windowWidth <= narrowStatusMaxWidth;
    const bool offersTrust = m_trust->isVisibleTo(this);
    // Minimum widths: narrow with the trust offer shown, host 64 and dropdown label 0; narrow
    // without the offer, 96 and 64; otherwise, 160 and 140.
    m_hostInput->setMinimumWidth(narrow ? (offersTrust ? 64 : 96) : 160);
    m_dropdown->setLabelMaxWidth(narrow ? (offersTrust ? 0 : 64) : 140);
    const QString trust = m_catalogue.t(u"tls.trust"_s);
    // When narrow, the trust text is cut to 72 pixels, and the tooltip carries the whole text only
    // when it was actually cut.
    m_trust->setText(narrow ? m_trust->fontMetrics().elidedText(trust, Qt::ElideRight, 72) : trust);
    m_trust->setToolTip(m_trust->text() == trust ? QString() : trust);
    m_trust->setAccessibleName(trust);
    // The chooser keeps "Authentication type" as its accessible name.
    if (m_authTypeLabel)
        m_authTypeLabel->setVisible(!narrow);
}

void ServerBar::updateStatus()
{
    // Either the reported status or the store's own in-flight flag counts as connecting, so the
    // spinner covers both.
    const bool connecting
        = m_connection.status() == ConnectionStatus::Connecting || m_connection.isConnecting();
    m_connectButton->setSpinning(connecting);
    // The trust offer is hidden while an attempt runs, even after a certificate failure.
    m_trust->setVisible(m_connection.tlsFailure().has_value() && !connecting);
    // Fitting follows here because showing or hiding the trust offer changes the widths.
    fitFirstRow();

    const QString text = m_connection.statusText();
    if (text.isEmpty()) {
        m_status->clearStatus();
        return;
    }
    const int windowWidth = m_widthWatcher->width();
    // An unknown (negative) width is treated as one pixel wider than the compact layout's maximum.
    const StatusPillMode mode = statusPillModeFor(windowWidth < 0 ? compactLayoutMaxWidth + 1 : windowWidth);
    // The font's pixel size serves as the unit for the pill's width, with 14 when it is not known.
    const int remPixels = QFontInfo(font()).pixelSize();
    const StatusClass statusClass = m_connection.statusClass();
    m_status->showStatus(text,
        statusClass == StatusClass::Success     ? StatusKind::Success
            : statusClass == StatusClass::Error ? StatusKind::Error
                                                : StatusKind::Neutral,
        statusPillMaxWidth(mode, remPixels > 0 ? remPixels : 14),
        mode == StatusPillMode::Narrow ? m_connection.shortStatusText() : QString());

    // Typing another address does not change the connection: the pill says whose status it shows
    // and steps back while the host input holds a different address.
    const std::optional<QString> about = m_connection.statusHost();
    // Dimmed only when the store names the host the status is about and the typed host normalises
    // to something else; without a status host, the pill is never dimmed.
    const bool otherHost = about && normalizeHost(m_connection.host()) != *about;
    QString toolTip = text;
    if (about)
        toolTip += u'\n' + m_catalogue.t(u"connection.statusHost"_s, { { u"host"_s, *about } });
    if (otherHost)
        toolTip += u'\n' + m_catalogue.t(u"connection.statusOtherHost"_s);
    m_status->setToolTip(plainToolTip(toolTip));
    m_status->setDimmed(otherHost);
}

bool ServerBar::isAuthPanelOpen() const
{
    // isVisibleTo needs a non-const pointer. It reports whether the panel would be shown along
    // with the bar, even while the bar itself is hidden.
    return m_authPanel->isVisibleTo(const_cast<ServerBar *>(this));
}

void ServerBar::setAuthPanelOpen(bool open)
{
    // Opening builds the panel on first use; closing never builds it.
    if (open)
        buildAuthPanel();
    m_authPanel->setVisible(open);
    m_authToggle->setChecked(open);
}

void ServerBar::toggleAuthPanel()
{
    if (isAuthPanelOpen()) {
        setAuthPanelOpen(false);
        return;
    }
    // Clicking a checkable button checks it, so it is unchecked again until the credentials have
    // loaded; setAuthPanelOpen then checks it.
    m_authToggle->setChecked(false);
    // None becomes Basic, so the panel opens on a form.
    if (m_connection.authType() == AuthType::None)
        m_connection.setAuthType(AuthType::Basic);
    // The host's stored credentials are loaded before the panel shows, so the fields show them;
    // focus then goes to the first field of the current kind.
    startViewTask(this, m_connection.applyCredentialsForHost(m_connection.host()), [this] {
        setAuthPanelOpen(true);
        QLineEdit *first = m_connection.authType() == AuthType::ApiKey ? m_apiKeyId : m_username;
        first->setFocus(Qt::OtherFocusReason);
    });
}

void ServerBar::chooseAuthType(int index)
{
    // Switching kind clears the other kind's values in the store, so only one set is kept.
    if (m_authType->itemData(index).toString() == u"apiKey"_s) {
        m_connection.setAuthType(AuthType::ApiKey);
        m_connection.setAuthUsername({});
        m_connection.setAuthPassword({});
    } else {
        m_connection.setAuthType(AuthType::Basic);
        m_connection.setAuthApiKeyId({});
        m_connection.setAuthApiKey({});
    }
}

void ServerBar::connectNow(bool force)
{
    // force comes from the caller: false from the return key and the connect button, true after
    // saving, clearing or dismissing a storage message.
    startViewTask(this, m_connection.connect(std::nullopt, force));
}

void ServerBar::saveCredentials()
{
    // The store keeps its last keychain message until the next keychain call, which it skips
    // without a host.
    const bool reachesKeychain
        = !normalizeHost(m_connection.host()).isEmpty() && m_connection.hasUsableCredentials();
    // After a failed save that reached the keychain and left an error, the message is shown first;
    // in every case the bar then connects with force.
    startViewTask(this, m_connection.saveAuthCredentials(), [this, reachesKeychain](bool saved) {
        const auto storageError = m_connection.lastStorageError();
        if (!saved && reachesKeychain && storageError) {
            startViewTask(this, m_dialogs.showMessage(*storageError), [this] { connectNow(true); });
            return;
        }
        if (saved)
            m_savedMark->start();
        connectNow(true);
    });
}

void ServerBar::showSaveMark()
{
    if (!m_save)
        return;
    // While the mark is active, the button says the credentials are saved and carries the "done"
    // class.
    const bool marked = m_savedMark->isActive();
    m_save->setText(m_catalogue.t(marked ? u"connection.credentialsSaved"_s : u"common.save"_s));
    setStyleClassEnabled(m_save, u"done"_s, marked);
}

void ServerBar::clearCredentials()
{
    setAuthPanelOpen(false);
    // Unlike saving, clearing reaches the keychain whenever the host is not blank, whether or not
    // there are credentials.
    const bool reachesKeychain = !normalizeHost(m_connection.host()).isEmpty();
    startViewTask(this, m_connection.clearAuthCredentials(), [this, reachesKeychain] {
        setAuthPanelOpen(false);
        const auto storageError = m_connection.lastStorageError();
        // A storage error is shown before the forced connect; otherwise the bar connects at once.
        if (reachesKeychain && storageError) {
            startViewTask(this, m_dialogs.showMessage(*storageError), [this] { connectNow(true); });
            return;
        }
        connectNow(true);
    });
}

void ServerBar::offerTrust()
{
    const std::optional<TlsFailure> failure = m_connection.tlsFailure();
    // No question is asked when the store no longer holds a certificate failure.
    if (!failure)
        return;
    const CertificateSummary &certificate = failure->certificate;
    QString question = m_catalogue.t(u"tls.trustQuestion"_s,
        { { u"origin", failure->origin }, { u"subject", certificate.subject }, { u"issuer", certificate.issuer },
            { u"notBefore", dateText(certificate.notBefore) }, { u"notAfter", dateText(certificate.notAfter) },
            { u"fingerprint", certificate.sha256 } });
    // Replacing a pinned certificate is said out loud, with both fingerprints.
    if (failure->problem == TlsProblem::CertificateChanged)
        question = m_catalogue.t(u"tls.changed"_s,
                       { { u"origin", failure->origin }, { u"pinned", failure->pinnedSha256 },
                           { u"fingerprint", certificate.sha256 } })
            + u"\n\n"_s + question;
    // The failure is copied into the continuation, so a "yes" trusts the certificate that was
    // shown, even if the store's failure changes while the dialog is open.
    startViewTask(this, m_dialogs.confirm(question, m_catalogue.t(u"tls.trustTitle"_s)),
        [this, failure = *failure](bool trusted) {
            if (trusted)
                startViewTask(this, m_connection.trustCertificate(failure));
        });
}

void ServerBar::chooseCaFile()
{
    // The address is read before the file dialog, so the CA file belongs to the host shown when
    // the button was pressed.
    const QString address = m_connection.host();
    const QString origin = originOf(address);
    const QString title = m_catalogue.t(u"tls.caFileTitle"_s, { { u"origin", origin } });
    const QString filter = m_catalogue.t(u"tls.caFileFilter"_s) + u" (*.pem *.crt *.cer)"_s;
    startViewTask(this, m_dialogs.chooseOpenFile(title, filter), [this, address](std::optional<QString> path) {
        // A cancelled dialog or an empty path does nothing.
        if (!path || path->isEmpty())
            return;
        setAuthPanelOpen(false);
        // The success result is ignored; a failure message is shown in a dialog.
        startViewTask(this, m_connection.useCaFile(address, *path), [](bool) { },
            [this](const QString &message) { startViewTask(this, m_dialogs.showMessage(message)); });
    });
}

void ServerBar::forgetTrust()
{
    // Forgets trust for the current host; as with the CA file, only a failure message is shown.
    startViewTask(this, m_connection.forgetTrust(m_connection.host()), [](bool) { },
        [this](const QString &message) { startViewTask(this, m_dialogs.showMessage(message)); });
}

void ServerBar::syncTrust()
{
    if (!m_trustInfo)
        return;
    const OriginTrust trust = m_connection.originTrust(m_connection.host());
    QString text;
    // A CA file comes before a pin. With neither, the text is empty, and the trust line and the
    // forget button are hidden.
    if (!trust.caPem.isEmpty())
        text = m_catalogue.t(u"tls.trustedCaFile"_s, { { u"file", QDir::toNativeSeparators(trust.caFile) } });
    else if (!trust.pinnedSha256.isEmpty())
        text = m_catalogue.t(u"tls.trustedPin"_s, { { u"fingerprint", trust.pinnedSha256 } });
    m_trustInfo->setText(text);
    m_trustInfo->setToolTip(plainToolTip(text));
    m_trustInfo->setVisible(!text.isEmpty());
    m_forgetTrust->setVisible(!text.isEmpty());
    m_forgetTrust->setToolTip(
        m_catalogue.t(u"tls.forgetHint"_s, { { u"origin", originOf(m_connection.host()) } }));
}

bool ServerBar::isCompact() const
{
    return m_widthWatcher->isCompact();
}

bool ServerBar::isMenuPanelOpen() const
{
    return m_compactMenu->isOpen();
}

void ServerBar::setMenuPanelOpen(bool open)
{
    // The menu panel opens only in the compact layout; asking to open it in the wide layout closes
    // it.
    m_compactMenu->setOpen(open && isCompact());
}

void ServerBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The start runs once, at the first show.
    if (m_started)
        return;
    m_started = true;
    // The QPointer keeps the signal from being sent on a bar that was destroyed before the reads
    // ended.
    const auto afterReads = [bar = QPointer<ServerBar>(this)] {
        if (bar)
            Q_EMIT bar->storedStateRead();
    };
    // The first frame already shows the address; its credentials (the keychain) and the connect
    // come right after that frame.
    runAfterFirstFrame(*window(), this, [this] {
        m_firstFrameShown = true;
        connectAtStart();
    });
    // The address read runs alongside the first-frame wait; each path calls connectAtStart after
    // setting its own flag.
    startViewTask(this, readStartAddress(m_connection, m_servers, m_options.startUrl, afterReads),
        [this](std::optional<QString> address) {
            m_startAddress = std::move(address);
            m_startAddressRead = true;
            connectAtStart();
        });
}

void ServerBar::connectAtStart()
{
    // Proceeds only after both gates, first frame and address read, have opened. m_connectStarted
    // keeps the later of the two calls, or any further call, from connecting twice.
    if (!m_firstFrameShown || !m_startAddressRead || m_connectStarted)
        return;
    m_connectStarted = true;
    // With no address, the start ends without a connect.
    if (!m_startAddress) {
        Q_EMIT started();
        return;
    }
    // Whether the address came from the start URL is worked out again from the options, matching
    // readStartAddress.
    startViewTask(this, connectStartAddress(m_connection, *m_startAddress, !m_options.startUrl.trimmed().isEmpty()),
        [this] { Q_EMIT started(); });
}

bool ServerBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_hostInput && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // Focus lost to another window or to a popup is ignored. Any other loss closes the panel
        // and loads the stored credentials for the text in the field.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            setAuthPanelOpen(false);
            startViewTask(this, m_connection.applyCredentialsForHost(m_hostInput->text()));
        }
    }
    // The event is always passed on, never consumed.
    return QWidget::eventFilter(watched, event);
}

} // namespace kvn
