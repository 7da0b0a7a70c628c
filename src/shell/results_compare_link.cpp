/*
 * Adapts the compare store and the navigation to the results grid's compare interface. Hits go
 * into a side of the compare store, and the compare tab is opened by name.
 */
#include "shell/results_compare_link.h"

#include "compare/json_compare_store.h"
#include "shell/navigation.h"

using namespace Qt::StringLiterals;

namespace kvn {

ResultsCompareLink::ResultsCompareLink(JsonCompareStore &compare, Navigation &navigation)
    : m_compare(compare)
    , m_navigation(navigation)
{ }

QCoro::Task<> ResultsCompareLink::setFromHit(HitCompareSlot slot, boost::json::value hit)
{
    // Slot A fills the left side and any other slot fills the right side.
    co_await m_compare.setFromHit(slot == HitCompareSlot::A ? CompareSide::Left : CompareSide::Right, std::move(hit));
}

bool ResultsCompareLink::canCompare() const
{
    return m_compare.canCompare();
}

void ResultsCompareLink::openCompareTab()
{
    m_navigation.openTab(u"compare"_s);
}

} // namespace kvn
