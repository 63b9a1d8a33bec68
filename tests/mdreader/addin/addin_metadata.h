// The metadata type that the test add-ins and the test agree on.
#pragma once

#include <string>

class EMDMetaData {
public:
    std::string title;
};
