#pragma once
// The package's own update service on the system bus: it installs this program's signed, newer
// package for an active local user, with no administrator's password.
inline constexpr char kUpdateServiceName[] = "com.qinghe.KtUpdate";
inline constexpr char kUpdateServicePath[] = "/com/qinghe/KtUpdate";
inline constexpr char kUpdateServiceInterface[] = "com.qinghe.KtUpdate";
// polkit's action: yes for an active local session, no for any other.
inline constexpr char kUpdateInstallAction[] = "com.qinghe.ktupdate.install-update";
// The reply of a refused or failed request; its message says why.
inline constexpr char kUpdateServiceRefused[] = "com.qinghe.KtUpdate.Error.Refused";
inline constexpr char kUpdateServiceFailed[] = "com.qinghe.KtUpdate.Error.Failed";
// Bounds of a request: the signature file and the name the download was saved under.
inline constexpr int kMaxServiceSignatureBytes = 4096;
inline constexpr int kMaxServiceFileNameChars = 255;
