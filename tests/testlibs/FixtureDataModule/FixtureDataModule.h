#pragma once
/// \brief Test data module (built as DataModule.dll): serves requests from fixture.db.
///
/// - Every request runs against `fixture.db` in the program folder (the AppPath of the live
///   session record, else the parent of the DLL/ folder the library was loaded from). Tests create the tables they need there
///   (G_CfgMenuList, G_CfgRightDetail, g_cfgsys, ...). The file is opened per call, so what a
///   test writes between calls is seen at once.
/// - Every call is appended to `<program folder>/datamodule-calls.txt`, one line each:
///     Open\t<GetRequestText()>               OpenRequest
///     OpenParam\t<FSQL>\t<param>\t<param>...  OpenParamRequest
///     Exec\t<GetRequestText()>               ExecRequest
///     ExecParam\t<sql>\t<param>...            ExecParamSQL
///   A line break inside a text is written as "\n"; tabs are kept as they are.
/// - ExecRequest records its text and then throws ShellException("FailExec") when fixture.db
///   has a table `FailExec` (it runs nothing else: the function-call texts are not SQL).
/// - OpenRequest and OpenParamRequest throw ShellException with the text of the first row's
///   column `Message` when fixture.db has a table `FailOpen` (after recording the call); that
///   is how a test makes the data module raise, e.g., the reconnection message.
/// - A failing statement throws ShellException with SQLite's own message.
/// - ServerName() is "fixture".
