#pragma once
/// \brief Test module library (built as TestModule.dll): forms by menu identifier.
///
/// QueryMenuForm(menuId) returns a new parentless, unshown widget, objectName "TestForm<id>":
///   1001  a plain form (QWidget)
///   1002  a form whose closeEvent refuses (the module's close query says no) while its
///         property "refuseClose" is true (the default); set it false to let it close
///   1003  a QDialog meant for ShowType 1; it accepts itself as soon as it is shown
///   1004  a form that closes itself: its button "btnCloseSelf" calls close()
///   1005  a plain QWidget meant for ShowType 1; it closes itself as soon as it is shown
///   any other id: null
///
/// Every call is appended to `<AppPath>/module-calls.txt` (AppPath from the TGlobalConst of
/// InitModuleDLL), fields separated by tabs:
///     InitModuleDLL
///     QueryMenuForm\t<id>
///     FormShown\t<id>
///     FormDestroyed\t<id>
///
/// QueryModuleInterFace returns an IServiceModuleIntf whose GetTitleText() is "TestService",
/// so a copy named Service.dll stands in for the service module.
///
/// Extra "C" exports for tests that resolve them from the loaded library:
///     int TestModuleInitCount();   // InitModuleDLL calls so far
///     int TestModuleLiveForms();   // forms made and not yet destroyed
///
/// Copies of the library under other names (Orders.dll, ...) are separate libraries with their
/// own counters and the same forms.
