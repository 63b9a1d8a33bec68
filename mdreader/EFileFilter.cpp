/*
 * EFileFilter.cpp - the filter text of a file reader.
 */
#include "mdreader/EFileFilter.h"

// Holds one filter text and passes it on unparsed and unchecked: the constructor or SetFilter
// stores it, and GetFilter returns it by value.
EFileFilter::EFileFilter() = default;
EFileFilter::EFileFilter(const EString &filter) : m_Filter(filter) {}
EFileFilter::EFileFilter(const EFileFilter &other) = default;
EFileFilter &EFileFilter::operator=(const EFileFilter &other) = default;
EFileFilter::~EFileFilter() = default;

EString EFileFilter::GetFilter() const
{
    return m_Filter;
}

void EFileFilter::SetFilter(const EString &filter)
{
    m_Filter = filter;
}
