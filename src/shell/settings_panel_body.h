#pragma once

#include <functional>

#include <QWidget>

class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QSpinBox;

namespace kvn {

class Catalogue;
class LocaleStore;
class LocaleSwitcher;
class PlatformAdapter;
class UsagePingStore;
class BodyLimitStore;

// The content of the settings panel, shown both under the gear and in the compact menu panel:
// heading, language chooser, platform id, app version, the website link, the largest answer read
// and the usage-ping switch (each of the last two left out when its store is null).
class SettingsPanelBody final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsPanelBody)

public:
    SettingsPanelBody(LocaleStore &locale, const Catalogue &catalogue, const PlatformAdapter &platform,
        UsagePingStore *usagePing, BodyLimitStore *bodyLimit, QWidget *parent = nullptr);
    ~SettingsPanelBody() override;

private:
    void retranslate();
    void alignLabelColumn();

    const Catalogue &m_catalogue;
    QLabel *m_heading = nullptr;
    LocaleSwitcher *m_localeSwitcher = nullptr;
    QLabel *m_platformLabel = nullptr;
    QLabel *m_versionLabel = nullptr;
    QLabel *m_websiteLabel = nullptr;
    QPushButton *m_websiteLink = nullptr;
    QLabel *m_bodyLimitLabel = nullptr;
    QSpinBox *m_bodyLimit = nullptr;
    QCheckBox *m_usagePing = nullptr;
};

// Builds a SettingsPanelBody under `parent`; handed to server bars for their compact panel.
using SettingsPanelBodyFactory = std::function<QWidget *(QWidget *parent)>;

// The address the footer and the settings panel open: https://<website host>/.
QString websiteUrl();
QString websiteHost();

} // namespace kvn
