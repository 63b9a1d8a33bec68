// A toolkit whose "file" is a fuzz input, opened as a memory stream: the
// readers of the stream fuzz targets open it by any name and read the
// input's bytes. `Base` is the plain toolkit or the scene-bound one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

template <class Base>
class Memory_Toolkit : public Base {
public:
    Memory_Toolkit(uint8_t const *data, size_t size) : m_data(data, data + size) {}

    TK_Status OpenFile(char const *, bool write) override
    {
        if (write || m_data.empty())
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
    std::vector<uint8_t> m_data;
};
