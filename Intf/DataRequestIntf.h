#pragma once
/// \brief Request objects handed to the data module: the caller creates one, fills it, hands it
/// to IDataModuleIntf::OpenRequest / ExecRequest, reads FDataSet and destroys it.
///
/// The data module works on these objects through their fields and GetRequestText(), so the
/// order of fields and virtual functions is part of the plug-in contract.
#include <QString>
#include <memory>

#include "DataSet.h"
#include "VarnholtIntfExport.h"

class VARNHOLTINTF_EXPORT TBaseDataRequest
{
public:
    TBaseDataRequest();
    virtual ~TBaseDataRequest();
    virtual QString GetRequestText() const;

    TBaseDataRequest(const TBaseDataRequest &) = delete;
    TBaseDataRequest &operator=(const TBaseDataRequest &) = delete;
};

class VARNHOLTINTF_EXPORT TBaseOpenRequest : public TBaseDataRequest
{
public:
    TBaseOpenRequest();
    ~TBaseOpenRequest() override;   ///< closes and releases FDataSet when set
    QString GetRequestText() const override;

    std::unique_ptr<TDataSet> FDataSet;   ///< attached by the data module; owned by the request
    bool FIsFuncCall = true;              ///< read by the data module only
};

class VARNHOLTINTF_EXPORT TOpenSQLRequest : public TBaseOpenRequest
{
public:
    TOpenSQLRequest();
    explicit TOpenSQLRequest(const QString &sql);
    ~TOpenSQLRequest() override;
    QString GetRequestText() const override;   ///< FSQL unchanged

    QString FSQL;
};

class VARNHOLTINTF_EXPORT TBaseExecRequest : public TBaseOpenRequest
{
public:
    TBaseExecRequest();
    ~TBaseExecRequest() override;
    QString GetRequestText() const override;

    // Value slots passed through to the data module untouched by the shell.
    qint32 FValue1 = 0;
    QString FText1, FText2, FText3, FText4, FText5;
    qint32 FValue2 = 0;
    qint32 FValue3 = 0;
};

/// Adds an entry to the server's login log: "Func(SysLoginLog_Edit,<UserID>,<Operator>,<LogDetail>)".
class VARNHOLTINTF_EXPORT TReqSysLoginLog_Edit : public TBaseExecRequest
{
public:
    TReqSysLoginLog_Edit();   ///< UserID and Operator from the session (GlobalConst), when there is one
    ~TReqSysLoginLog_Edit() override;
    QString GetRequestText() const override;

    qint32 UserID = 0;
    QString Operator;
    QString LogDetail;
};

/// Escapes "," "(" ")" of a function-call argument as "[_DH_]" "[_ZKH_]" "[_YKH_]", in that order.
VARNHOLTINTF_EXPORT QString EncodeFuncArg(const QString &text);
/// The inverse, for the data module: "[_DH_]" → "," "[_ZKH_]" → "(" "[_YKH_]" → ")".
VARNHOLTINTF_EXPORT QString DecodeFuncArg(const QString &text);
