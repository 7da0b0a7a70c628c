/*
 * Builds the settings panel's contents. It holds a heading, a separator, a locale chooser,
 * read-only platform and version values and a website link. The body limit spin box and the usage
 * ping check box appear only when their stores are passed. Each control writes through its store
 * as a view task and follows the store's change signal back, so changes made elsewhere show here
 * too. retranslate sets every text from the catalogue and then calls alignLabelColumn to give all
 * labels one width.
 */
#include "shell/settings_panel_body.h"

#include <algorithm>

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "i18n/catalogue.h"
#include "i18n/locale_switcher.h"
#include "platform/build_config.h"
#include "platform/platform_context.h"
#include "shell/body_limit_store.h"
#include "shell/startup_services.h"
#include "widgets/style_class.h"
#include "widgets/view_task.h"

using namespace Qt::StringLiterals;

namespace kvn {

QString websiteHost()
{
    // The host comes from a string literal in the build configuration.
    return QStringLiteral(KORVANE_WEBSITE_HOST);
}

QString websiteUrl()
{
    // The URL is the https scheme, the host and a trailing slash. The same string is used for the
    // tooltip and the click.
    return u"https://"_s + websiteHost() + u'/';
}

namespace {

QLabel *makeRowLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    setStyleClass(label, u"settings-label"_s);
    return label;
}

QLabel *makeValue(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *value = new QLabel(text, parent);
    value->setObjectName(objectName);
    // Mouse selection lets values such as the version be copied.
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setStyleClass(value, u"settings-value"_s);
    return value;
}

} // namespace

SettingsPanelBody::SettingsPanelBody(
    LocaleStore &locale, const Catalogue &catalogue, const PlatformAdapter &platform, UsagePingStore *usagePing,
    BodyLimitStore *bodyLimit, QWidget *parent)
    : QWidget(parent)
    , m_catalogue(catalogue)
{
    setObjectName(u"settings-panel-body"_s);

    m_heading = new QLabel(this);
    m_heading->setObjectName(u"settings-heading"_s);
    setStyleClass(m_heading, u"settings-heading"_s);

    auto *separator = new QFrame(this);
    setStyleClass(separator, u"separator"_s);

    m_localeSwitcher = new LocaleSwitcher(locale, catalogue, this);
    m_localeSwitcher->setObjectName(u"settings-locale-switcher"_s);
    // The switcher's own label gets the row-label style. findChild returns the first QLabel under
    // the switcher; if there is none, nothing is styled.
    if (auto *switcherLabel = m_localeSwitcher->findChild<QLabel *>())
        setStyleClass(switcherLabel, u"settings-label"_s);

    m_platformLabel = makeRowLabel(this);
    m_versionLabel = makeRowLabel(this);
    m_websiteLabel = makeRowLabel(this);

    m_websiteLink = new QPushButton(websiteHost(), this);
    m_websiteLink->setObjectName(u"settings-website-link"_s);
    m_websiteLink->setToolTip(websiteUrl());
    m_websiteLink->setCursor(Qt::PointingHandCursor);
    setStyleClass(m_websiteLink, u"link"_s);
    // The lambda captures nothing and rebuilds the URL on each click.
    connect(m_websiteLink, &QPushButton::clicked, this, [] { openExternalLink(websiteUrl()); });

    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(10);
    // Only the value column stretches, so labels keep their natural width.
    grid->setColumnStretch(1, 1);
    // The language row spans both columns because the switcher carries its own label.
    grid->addWidget(m_localeSwitcher, 0, 0, 1, 2);
    grid->addWidget(m_platformLabel, 1, 0);
    grid->addWidget(makeValue(platform.id(), u"settings-platform"_s, this), 1, 1);
    grid->addWidget(m_versionLabel, 2, 0);
    grid->addWidget(makeValue(platform.appVersion(), u"settings-app-version"_s, this), 2, 1);
    grid->addWidget(m_websiteLabel, 3, 0);
    grid->addWidget(m_websiteLink, 3, 1, Qt::AlignLeft);
    // Optional rows start at row 4. row grows only when a row is added, so with both stores
    // present the check box lands on row 5, and with only usagePing it lands on row 4.
    int row = 4;
    if (bodyLimit) {
        m_bodyLimitLabel = makeRowLabel(this);
        m_bodyLimit = new QSpinBox(this);
        m_bodyLimit->setObjectName(u"settings-max-body"_s);
        // Uses the store's own bounds, so the box never offers a value that the store's clamp
        // would change.
        m_bodyLimit->setRange(BodyLimitStore::minimumMib, BodyLimitStore::maximumMib);
        m_bodyLimit->setSingleStep(64);
        m_bodyLimit->setButtonSymbols(QAbstractSpinBox::NoButtons); // like the app's other number fields
        m_bodyLimit->setSuffix(u" MiB"_s); // the unit the "larger than" message names
        m_bodyLimit->setValue(bodyLimit->limitMib());
        // Typing 1024 stores 1024, not 1, 10 and 102 on the way.
        m_bodyLimit->setKeyboardTracking(false);
        m_bodyLimitLabel->setBuddy(m_bodyLimit);
        // The store is the context object, so the connection ends when either the box or the store
        // is destroyed.
        connect(m_bodyLimit, &QSpinBox::valueChanged, bodyLimit,
            [this, bodyLimit](int mib) { startViewTask(this, bodyLimit->setLimitMib(mib)); });
        // The blocker stops valueChanged while the store's value is shown. Without it, each change
        // coming from the store would be written straight back through setLimitMib.
        connect(bodyLimit, &BodyLimitStore::limitChanged, m_bodyLimit, [box = m_bodyLimit](int mib) {
            const QSignalBlocker quiet(box);
            box->setValue(mib);
        });
        grid->addWidget(m_bodyLimitLabel, row, 0);
        grid->addWidget(m_bodyLimit, row, 1, Qt::AlignLeft);
        ++row;
    }
    if (usagePing) {
        m_usagePing = new QCheckBox(this);
        m_usagePing->setObjectName(u"settings-usage-ping"_s);
        // Starts from the store's current state; the signals below keep the two in step
        // afterwards.
        m_usagePing->setChecked(usagePing->enabled());
        connect(m_usagePing, &QCheckBox::toggled, usagePing,
            [this, usagePing](bool on) { startViewTask(this, usagePing->setEnabled(on)); });
        // setChecked with the state already shown emits no toggled.
        connect(usagePing, &UsagePingStore::enabledChanged, m_usagePing, &QCheckBox::setChecked);
        // The check box spans both columns because it carries its own text.
        grid->addWidget(m_usagePing, row, 0, 1, 2);
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(m_heading);
    layout->addWidget(separator);
    layout->addLayout(grid);

    // Runs once now and again on each language change.
    retranslate();
    connect(&m_catalogue, &Catalogue::languageChanged, this, &SettingsPanelBody::retranslate);
}

SettingsPanelBody::~SettingsPanelBody() = default;

void SettingsPanelBody::retranslate()
{
    m_heading->setText(m_catalogue.t(u"settings.title"_s));
    m_platformLabel->setText(m_catalogue.t(u"settings.platform"_s));
    m_versionLabel->setText(m_catalogue.t(u"settings.appVersion"_s));
    m_websiteLabel->setText(m_catalogue.t(u"settings.website"_s));
    m_websiteLink->setAccessibleName(m_catalogue.t(u"settings.website"_s));
    if (m_bodyLimit) {
        // These rows exist only when a body limit store was passed, hence the null checks.
        m_bodyLimitLabel->setText(m_catalogue.t(u"settings.maxBody"_s));
        m_bodyLimit->setToolTip(m_catalogue.t(u"settings.maxBodyHint"_s));
        m_bodyLimit->setAccessibleName(m_catalogue.t(u"settings.maxBody"_s));
    }
    if (m_usagePing)
        m_usagePing->setText(m_catalogue.t(u"settings.usagePing"_s));
    // Widths are computed again after every text change, because translated labels differ in
    // length.
    alignLabelColumn();
}

// The language row is the chooser with its own label; its label takes the width of the grid's
// label column so all values start on one line.
void SettingsPanelBody::alignLabelColumn()
{
    auto *switcherLabel = m_localeSwitcher->findChild<QLabel *>();
    QList<QLabel *> labels { m_platformLabel, m_versionLabel, m_websiteLabel };
    if (m_bodyLimitLabel)
        labels.append(m_bodyLimitLabel);
    if (switcherLabel)
        labels.append(switcherLabel);
    int width = 0;
    for (QLabel *label : std::as_const(labels)) {
        // Each minimum is reset first, so the size hint reflects the text and not the previous
        // shared width.
        label->setMinimumWidth(0);
        // For example, labels whose hints are 60, 90 and 110 px all end up at least 110 px wide.
        width = std::max(width, label->sizeHint().width());
    }
    for (QLabel *label : std::as_const(labels))
        label->setMinimumWidth(width);
    if (auto *switcherLayout = m_localeSwitcher->layout())
        switcherLayout->setSpacing(16);
}

} // namespace kvn
