#pragma once
/// \brief Test login module (built as Local.dll): an ILoginModuleIntf that records its calls.
///
/// - Exports InitModuleDLL (keeps the TGlobalConst it is given) and QueryModuleInterFace.
/// - Every call is appended to `<AppPath>/login-calls.txt` (AppPath from the TGlobalConst of the
///   last InitModuleDLL), one line per call, fields separated by tabs:
///     InitModuleDLL
///     Login\t<userName>\t<startup 1|0>\t<text>
///     ButtonTexts\t<OK>\t<Cancel>   (after a start-up login: Qt's standard button texts then)
///     CreateNavigateForm
///     NavigateUrl\t<url as text>
///     PostLoginFirst / PostLoginSecond
///     ShopListAction\t<n>
/// - Login answers false when the environment variable VARNHOLT_TEST_LOGIN_RESULT is "0", true
///   otherwise. On true it fills the session record: UserID from VARNHOLT_TEST_USER_ID (default
///   1), UserName from VARNHOLT_TEST_USER_NAME ("tester"), GroupID from VARNHOLT_TEST_GROUP_ID
///   (1), UserRights from VARNHOLT_TEST_USER_RIGHTS (comma-separated, default empty).
/// - CreateNavigateForm returns a new parentless QWidget (objectName "TestNavigateForm") that
///   implements INavigateView; each NavigateUrl is recorded in the log and appended to the
///   widget's property "navigatedUrls" (a QStringList).
