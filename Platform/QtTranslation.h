#pragma once
/// \brief Qt's own Simplified Chinese texts (standard buttons read 确定 / 取消), from the
/// translations folder of the Qt installation.
class QTranslator;

/// Loads qtbase's zh_CN translation into translator; false when it is not installed.
bool LoadQtChineseTranslation(QTranslator &translator);

/// Loads and installs Qt's Chinese texts for the translator's lifetime (a QTranslator removes
/// itself from the application when destroyed). False when they are not installed.
bool InstallQtChineseTranslation(QTranslator &translator);
