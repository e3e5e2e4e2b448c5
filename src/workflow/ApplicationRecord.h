#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

// One decision on an application, as the dispatch sheet and the approval
// form's trail list it.
struct ApprovalStep {
    QString position;
    QString approver;
    QString decision;
    QString remark;
    int32_t date = -1;
};

// What the server sends with a dispatched application.
struct DispatchDetails {
    QString organisation;
    QString carNumber;
    QString driver;
    QString telephone;
    QString remark;
    int32_t date = -1;
    QList<ApprovalStep> approvals;
};

// The decisions taken on an application so far, in the order taken.
using ApprovalTrail = QList<ApprovalStep>;

// Whether the applicant may still take the application back. A server that
// does not offer withdrawal says nothing about it.
enum class Withdrawal : quint8 { NotOffered, Allowed, NotAllowed };

// The state code of an application its applicant withdrew.
inline constexpr int32_t kWithdrawnState = 5;

// One vehicle-use application as the server keeps it. Timestamps are signed
// 32-bit seconds since 1970-01-01 00:00:00 UTC; -1 means not set.
struct ApplicationRecord {
    int32_t appid = -1;
    int32_t mpoid = 0;
    QString appUser;
    int32_t appstate = 0;
    QString appstateName;
    QString appDate;
    QString appCause;
    QString appdisMentName;
    QString appcarTypeName;
    QString appdestinationName;
    int32_t appstartDate = -1;
    int32_t appendDate = -1;
    QString appstartMileage;
    QString appendMileage;
    QString appAccomUser;
    QString appotherDesc;
    // Set once a car is assigned; shared, since most records have none.
    std::shared_ptr<const DispatchDetails> dispatch;
    // The decisions so far, where the server sent them (work lists do); null
    // where it sent none.
    std::shared_ptr<const ApprovalTrail> trail;
    Withdrawal withdrawal = Withdrawal::NotOffered;

    bool isDispatched() const { return dispatch != nullptr; }
    bool isWithdrawn() const { return appstate == kWithdrawnState; }
    void reset() { *this = ApplicationRecord(); }
};
