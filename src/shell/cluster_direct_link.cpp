/*
 * Prepares the direct query form for one index from the Cluster tab and switches to the direct tab
 * without sending anything.
 */
#include "shell/cluster_direct_link.h"

#include <algorithm>

#include "direct/direct_query.h"
#include "direct/direct_query_store.h"
#include "shell/navigation.h"

using namespace Qt::StringLiterals;

namespace kvn {

void openIndexInDirectQuery(DirectQueryStore &direct, Navigation &navigation, const QString &index)
{
    const DirectQuery query = direct.getQuery();
    const QString placeholder = u"<index>"_s;
    // The form takes an index when its URL or body holds the literal <index>, or when any variable
    // is named "index" after trimming.
    const bool takesIndex = query.direct_url.contains(placeholder) || query.direct_query.contains(placeholder)
        || std::any_of(query.direct_query_variables.begin(), query.direct_query_variables.end(),
            [](const DirectVariable &variable) { return variable.name.trimmed() == u"index"; });
    // Otherwise the first default template replaces the form. An empty template list leaves the
    // form as it is.
    if (!takesIndex) {
        const QList<DirectTemplate> templates = defaultDirectTemplates();
        if (!templates.isEmpty())
            direct.applyTemplate(templates.front());
    }
    // The index is set after any template is applied, so the template does not overwrite it.
    direct.setDirectIndex(index);
    navigation.openTab(u"direct"_s);
}

} // namespace kvn
