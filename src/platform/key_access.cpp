#include "platform/key_access.hpp"

#include "platform/error_text.hpp"

#ifdef _WIN32
#include <windows.h>

#include <vector>
#else
#include <sys/stat.h>
#endif

namespace qev::platform {

#ifdef _WIN32

namespace {

// The user this process runs as: the bytes of its TOKEN_USER.
Result<std::vector<unsigned char>, std::error_code> token_user() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return fail(last_error());
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  const bool read = size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size);
  const std::error_code error = read ? std::error_code() : last_error();
  CloseHandle(token);
  if (error) return fail(error);
  return user;
}

PSID sid_of(std::vector<unsigned char>& user) { return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid; }

}  // namespace

Result<std::shared_ptr<void>, std::error_code> owner_only_attributes() {
  struct OwnerOnly {
    SECURITY_ATTRIBUTES attributes{};
    SECURITY_DESCRIPTOR descriptor{};
    std::vector<unsigned char> user;
    std::vector<DWORD> acl;  // DWORD-aligned, as an ACL must be
  };
  auto user = token_user();
  if (!user) return fail(user.error());
  auto made = std::make_shared<OwnerOnly>();
  made->user = std::move(*user);
  const PSID sid = sid_of(made->user);
  const DWORD acl_bytes = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
  made->acl.resize((acl_bytes + sizeof(DWORD) - 1) / sizeof(DWORD));
  auto* acl = reinterpret_cast<ACL*>(made->acl.data());
  if (!InitializeAcl(acl, acl_bytes, ACL_REVISION) || !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
      !InitializeSecurityDescriptor(&made->descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&made->descriptor, TRUE, acl, FALSE) ||
      // Protected: the folder's inheritable entries do not join the list.
      !SetSecurityDescriptorControl(&made->descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
    return fail(last_error());
  made->attributes = {sizeof(SECURITY_ATTRIBUTES), &made->descriptor, FALSE};
  return std::shared_ptr<void>(made, &made->attributes);
}

bool owner_only(const std::filesystem::path& path) {
  auto user = token_user();
  if (!user) return false;
  DWORD size = 0;
  GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
  std::vector<DWORD> descriptor((size + sizeof(DWORD) - 1) / sizeof(DWORD));
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (size == 0 || !GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), size, &size) ||
      !GetSecurityDescriptorDacl(descriptor.data(), &present, &dacl, &defaulted))
    return false;
  // Beside the user, the system itself and the administrators may open any
  // file (as root may on Linux); an entry for them lets in nobody else.
  BYTE system[SECURITY_MAX_SID_SIZE], admins[SECURITY_MAX_SID_SIZE];
  DWORD system_size = sizeof system, admins_size = sizeof admins;
  if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &system_size) ||
      !CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &admins_size))
    return false;
  // No list at all lets everyone in.
  bool only = present && dacl != nullptr && dacl->AceCount > 0;
  for (WORD i = 0; only && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) return false;
    switch (static_cast<ACE_HEADER*>(ace)->AceType) {
      case ACCESS_ALLOWED_ACE_TYPE: break;
      case ACCESS_DENIED_ACE_TYPE:
      case ACCESS_DENIED_OBJECT_ACE_TYPE:
      case ACCESS_DENIED_CALLBACK_ACE_TYPE:
      case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE: continue;  // a denial widens nothing
      default: return false;  // an allowance of another form (on a condition, for an object) may let anyone in
    }
    PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    only = EqualSid(sid, sid_of(*user)) || EqualSid(sid, system) || EqualSid(sid, admins);
  }
  return only;
}

#else

unsigned owner_only_mode() { return 0600; }

bool owner_only(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) == 0;
}

#endif

}  // namespace qev::platform
