#pragma once
/// \brief Texts that the shell and the modules show an operator from more than one place, kept
/// in one table so that every place says the same (all Chinese, as every text an operator reads).
#include <QString>

namespace ShellMessages {
/// DataModule.dll could not be loaded or handed out no interface.
inline const QString NoDataModule = QStringLiteral("无法加载数据模块 DataModule.dll");
/// A step that needs the session ran while there was no global environment.
/// An error that carries no text of its own.
inline const QString UnknownError = QStringLiteral("未知错误");
} // namespace ShellMessages
