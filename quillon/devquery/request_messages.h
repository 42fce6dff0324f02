#pragma once
// Request messages to the device query control: TBusiness writes the document and its
// declaration, TParam adds the body with its input element, a derived class adds the inputs.
#include "quillon/devquery/xml_document.h"

#include <QByteArray>
#include <QString>

class TBusiness {
public:
    TBusiness() = default;
    virtual ~TBusiness() = default;
    TBusiness(const TBusiness&) = delete;
    TBusiness& operator=(const TBusiness&) = delete;

    // Builds a fresh request and returns its text in the declared encoding (GBK).
    virtual QByteArray GetXML();
    virtual void BuildBody() = 0;
    virtual QString GetId() const = 0;
    virtual QString GetComment() const = 0;

protected:
    xmlNode* AddNode(xmlNode* parent, const QString& name, const QString& text);
    xmlDoc* Document() const { return m_doc.get(); }
    xmlNode* DocumentElement() const { return xmlDocGetRootElement(m_doc.get()); }

private:
    XmlDocument m_doc;
};

class TParam : public TBusiness {
public:
    void BuildBody() override;
    QString GetId() const override { return QStringLiteral("1"); }
    QString GetComment() const override { return {}; }
    virtual QString GetYylxdm() const { return QStringLiteral("1"); }

protected:
    void AddParam(const QString& name, const QString& value);

private:
    xmlNode* m_input = nullptr;
};
