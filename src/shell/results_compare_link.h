#pragma once

#include "results/results_services.h"

namespace kvn {

class JsonCompareStore;
class Navigation;

// The results grid's way into the compare tab: A and B are the compare store's left and right
// slots, and the compare tab is opened through the navigation.
class ResultsCompareLink final : public HitCompareLink
{
public:
    ResultsCompareLink(JsonCompareStore &compare, Navigation &navigation);

    QCoro::Task<> setFromHit(HitCompareSlot slot, boost::json::value hit) override;
    bool canCompare() const override;
    void openCompareTab() override;

private:
    JsonCompareStore &m_compare;
    Navigation &m_navigation;
};

} // namespace kvn
