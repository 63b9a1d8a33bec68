/*
 * delete_commands.cpp
 */
#include "viewer/delete_commands.h"

namespace viewer {

const char *cleanup_check_text(CleanupCheck) { return ""; }
CleanupCheck CheckCleanupFolder(const std::string &, const std::string &, const std::string &) { return CleanupCheck::EmptyFolder; }
DeleteCommandWriter::DeleteCommandWriter(CleanupDialect dialect) : m_Dialect(dialect) {}
void DeleteCommandWriter::WriteProlog(int64_t) {}
void DeleteCommandWriter::WriteFileDeletion(const std::string &, int32_t) {}
void DeleteCommandWriter::WriteFolderRemoval(const std::string &) {}
void DeleteCommandWriter::WriteSelfRemoval(const std::string &) {}
bool DeleteCommandWriter::Save(const std::string &) const { return false; }
bool DeleteCommandWriter::QuotePath(CleanupDialect, const std::string &, std::string *) { return false; }
bool WriteDeleteCommands(DeleteCommandWriter &, const std::string &, int32_t &) { return false; }
std::string cleanup_script_name(CleanupDialect) { return {}; }
std::string cleanup_temp_folder() { return {}; }
std::string WriteCleanupScript(CleanupDialect, const std::string &, const std::string &, const std::string &,
                               const std::string &, int64_t, CleanupCheck *) { return {}; }
bool StartCleanupScript(const std::string &, int64_t *) { return false; }
bool RunSelfExtractedCleanup(const std::string &) { return false; }

} // namespace viewer
