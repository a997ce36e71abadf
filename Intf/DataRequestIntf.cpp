/*
 * Builds the texts a data module runs and settles who owns the rows that come back. A request
 * offers its text through GetRequestText and holds the attached data set until it is destroyed or
 * the set is moved out. Query wraps a whole parameterised select this way, from request object to
 * returned rows.
 */
#include "DataRequestIntf.h"

#include "DataModuleIntf.h"

#include "GlobalConst.h"

TBaseDataRequest::TBaseDataRequest() = default;
TBaseDataRequest::~TBaseDataRequest() = default;
QString TBaseDataRequest::GetRequestText() const { return QString(); }

TBaseOpenRequest::TBaseOpenRequest() = default;

TBaseOpenRequest::~TBaseOpenRequest()
{
    if (FDataSet) {
        FDataSet->Close();
        FDataSet.reset();
    }
}

QString TBaseOpenRequest::GetRequestText() const { return QString(); }

// Overrides the base default of true, since FSQL is plain SQL and not a Func(...) call.
TOpenSQLRequest::TOpenSQLRequest() { FIsFuncCall = false; }
TOpenSQLRequest::TOpenSQLRequest(const QString &sql) : TOpenSQLRequest() { FSQL = sql; }
TOpenSQLRequest::~TOpenSQLRequest() = default;
QString TOpenSQLRequest::GetRequestText() const { return FSQL; }

TBaseExecRequest::TBaseExecRequest() = default;
TBaseExecRequest::~TBaseExecRequest() = default;
QString TBaseExecRequest::GetRequestText() const { return QString(); }

TReqSysLoginLog_Edit::TReqSysLoginLog_Edit()
{
    // Without a session UserID stays 0 and Operator empty; the caller may still set both.
    if (const TGlobalConst *session = SessionGlobalConst()) {
        UserID = session->UserID;
        Operator = session->UserName;
    }
}

TReqSysLoginLog_Edit::~TReqSysLoginLog_Edit() = default;

QString TReqSysLoginLog_Edit::GetRequestText() const
{
    // Cut first, then escape: an escaped argument may be longer than its limit.
    const QString detail = EncodeFuncArg(LogDetail.left(10));
    const QString oper = EncodeFuncArg(Operator.left(20));
    return QStringLiteral("Func(SysLoginLog_Edit,") + QString::number(UserID) + u',' + oper + u',' + detail + u')';
}

// No replacement contains a comma or parenthesis, so later passes leave earlier ones intact:
// "a,b(c)" becomes "a[_DH_]b[_ZKH_]c[_YKH_]".
QString EncodeFuncArg(const QString &text)
{
    QString result = text;
    result.replace(u',', QStringLiteral("[_DH_]"));
    result.replace(u'(', QStringLiteral("[_ZKH_]"));
    result.replace(u')', QStringLiteral("[_YKH_]"));
    return result;
}

QString DecodeFuncArg(const QString &text)
{
    QString result = text;
    result.replace(QStringLiteral("[_DH_]"), QStringLiteral(","));
    result.replace(QStringLiteral("[_ZKH_]"), QStringLiteral("("));
    result.replace(QStringLiteral("[_YKH_]"), QStringLiteral(")"));
    return result;
}

std::unique_ptr<TDataSet> Query(IDataModuleIntf &module, const QString &sql, const QVariantList &params)
{
    TOpenSQLRequest request(sql);
    module.OpenParamRequest(&request, params);
    if (!request.FDataSet)
        return std::make_unique<TDataSet>();
    // Moving the set out leaves FDataSet null, so the request's destructor does not close the rows
    // the caller receives.
    return std::move(request.FDataSet);
}

// The one home of their type information.
IServerSession::~IServerSession() = default;
IServerLoginIntf::~IServerLoginIntf() = default;
IForkedDataModule::~IForkedDataModule() = default;
IDataModuleForkIntf::~IDataModuleForkIntf() = default;

IDataTransactionIntf::~IDataTransactionIntf() = default;
