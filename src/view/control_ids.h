#pragma once
// Control and command numbers of the main window. Controls carry their number
// as objectName so that tests and later features can find them.
namespace brimsel {

namespace ctl {
constexpr const char* kFileList = "1000";
constexpr const char* kCommandLine = "1004";
constexpr const char* kOutputDir = "1013";
constexpr const char* kBrowse = "1014";
constexpr const char* kPreview = "1015";
constexpr const char* kMacroButton = "1018";
constexpr const char* kInputGroup = "1019";
constexpr const char* kOutputGroup = "1020";
constexpr const char* kFunctionGroup = "1021";
constexpr const char* kTargetList = "1031";
constexpr const char* kCommandLineLabel = "1032";
constexpr const char* kOutputDirLabel = "1033";
constexpr const char* kSplitter = "1034";
}  // namespace ctl

namespace cmd {
constexpr int kAddFiles = 32774;        // ID_InsertFile_Files
constexpr int kAddDirOne = 32799;       // ID_InsertFile_DirOne
constexpr int kAddDirTree = 32800;      // ID_InsertFile_DirRecu
constexpr int kRemoveSelected = 32795;  // ID_BUTTON_DeleteSelFiles
constexpr int kClearList = 32796;       // ID_BUTTON_DeleteAllFiles
constexpr int kStartAll = 32794;        // ID_BUTTON_DoConvert
constexpr int kStopAll = 32781;         // ID_BUTTON_StopConvert
constexpr int kStartSelected = 32803;
constexpr int kStopSelected = 32805;
constexpr int kRemoveSelectedRows = 32808;  // context menu twin of kRemoveSelected
constexpr int kOpenInputFolder = 32811;
constexpr int kOpenOutputFolder = 32813;
constexpr int kRename = 32814;
constexpr int kHelp = 32778;  // ID_BUTTON_help
constexpr int kAppExit = 57665;  // ID_APP_EXIT
constexpr int kMacroInFileDir = 32788;
constexpr int kMacroInFilePre = 32789;
constexpr int kMacroInFileExt = 32790;
constexpr int kMacroOutDir = 32791;
constexpr int kMacroOutFileExt = 32792;
}  // namespace cmd

}  // namespace brimsel
