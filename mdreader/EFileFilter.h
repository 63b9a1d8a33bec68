/*
 * EFileFilter.h - the filter text of a file reader, such as "*.vprt".
 */
#pragma once

#include "graphics/manager/EString.h"
#include "platform/base/export.h"

class MDREADER_EXPORT EFileFilter {
public:
    /* An empty filter. */
    EFileFilter();
    EFileFilter(const EString &filter);
    EFileFilter(const EFileFilter &other);
    EFileFilter &operator=(const EFileFilter &other);
    ~EFileFilter();

    /* A copy of the filter text. */
    EString GetFilter() const;
    /* Replaces the filter text. */
    void SetFilter(const EString &filter);

private:
    EString m_Filter;
};
