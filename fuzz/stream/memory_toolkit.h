// A toolkit whose "file" is a fuzz input, opened as a memory stream: the
// readers of the stream fuzz targets open it by any name and read the
// input's bytes. `Base` is the plain toolkit or the scene-bound one.
//
// The first name opened is the input and opens every time. Any other name
// is a file the input refers to; on a disk most such names lead nowhere,
// while here every one of them would be found (and every file refers to
// further new paths below its own folder, without end). A few of them open
// so that reading referenced files is exercised; the rest are missing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

template <class Base>
class Memory_Toolkit : public Base {
public:
    Memory_Toolkit(uint8_t const *data, size_t size) : m_data(data, data + size) {}

    TK_Status OpenFile(char const *name, bool write) override
    {
        if (write || m_data.empty() || name == nullptr)
            return this->Error("file open failure");
        if (m_input_name.empty())
            m_input_name = name;
        else if (m_input_name != name && m_references_opened++ >= kReferencesFound)
            return this->Error("file open failure");
        if (this->m_fp != nullptr)
            std::fclose(this->m_fp);
        this->m_fp = fmemopen(m_data.data(), m_data.size(), "rb");
        return this->m_fp != nullptr ? TK_Normal : this->Error("file open failure");
    }
    using Base::OpenFile;
    TK_Status GetFileSize(uint32_t &size) override
    {
        if (this->m_fp == nullptr)
            return this->Error("no file open to query");
        size = static_cast<uint32_t>(m_data.size());
        return TK_Normal;
    }

private:
    static constexpr int kReferencesFound = 8;

    std::vector<uint8_t> m_data;
    std::string m_input_name;
    int m_references_opened = 0;
};
