#pragma once
// Reply messages of the device query control: TBuessinessResult loads a reply safely,
// TResult reads its return code and message, a derived class reads its data fields.
#include "quillon/devquery/xml_document.h"

#include <QByteArray>
#include <QString>

class TBuessinessResult {
public:
    // Longest reply accepted; a real device answers with a few hundred bytes.
    static constexpr qsizetype kMaxReplyBytes = 1024 * 1024;

    TBuessinessResult() = default;
    virtual ~TBuessinessResult() = default;
    TBuessinessResult(const TBuessinessResult&) = delete;
    TBuessinessResult& operator=(const TBuessinessResult&) = delete;

    virtual void ParseBody() = 0;
    // text is in the code page its declaration names (UTF-8 without one). Throws DevQueryError;
    // on any error the fields keep the values of the previous reply.
    void SetXML(const QByteArray& text);

protected:
    static QString GetNodeText(const xmlNode* parent, const char* name);
    xmlNode* DocumentElement() const { return m_documentElement; }

private:
    XmlDocument m_doc;
    xmlNode* m_documentElement = nullptr;
};

class TResult : public TBuessinessResult {
public:
    bool Success = false;
    QString ReturnMsg;
    QString ReturnCode;

    void ParseBody() override;

protected:
    QString GetOutput(const char* name) const { return GetNodeText(m_resultElement, name); }

private:
    xmlNode* m_resultElement = nullptr;
};
