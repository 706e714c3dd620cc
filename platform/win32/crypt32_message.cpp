/*
 * Gathers the crypt32.dll and wintrust.dll functions into one shared table and decodes DER
 * structures through it. A caller gets the table from LoadCrypt32 and has to test loaded before
 * calling through it, since Decode uses its pointer unchecked.
 */
#include "platform/win32/crypt32_message.h"

#include "platform/win32/system_library.h"

namespace veridune::crypt32 {

// The function-local static makes the first call do the loading, even with several threads calling
// at once; later calls return the same table, a failed one included.
const Crypt32& LoadCrypt32() {
  static const Crypt32 crypt32 = [] {
    Crypt32 c;
    const HMODULE module = LoadSystemLibrary(L"crypt32.dll");
    const HMODULE trust = LoadSystemLibrary(L"wintrust.dll");
    if (module == nullptr || trust == nullptr) return c;
    FindExport(module, "CryptMsgOpenToDecode", &c.msg_open_to_decode);
    FindExport(module, "CryptMsgUpdate", &c.msg_update);
    FindExport(module, "CryptMsgGetParam", &c.msg_get_param);
    FindExport(module, "CryptMsgControl", &c.msg_control);
    FindExport(module, "CryptMsgClose", &c.msg_close);
    FindExport(module, "CryptMsgVerifyCountersignatureEncodedEx", &c.verify_countersignature);
    FindExport(module, "CryptDecodeObjectEx", &c.decode_object);
    FindExport(module, "CertOpenStore", &c.open_store);
    FindExport(module, "CertCloseStore", &c.close_store);
    FindExport(module, "CertGetSubjectCertificateFromStore", &c.find_subject);
    FindExport(module, "CertFreeCertificateContext", &c.free_certificate);
    FindExport(module, "CertNameToStrW", &c.name_to_text);
    FindExport(module, "CertGetNameStringW", &c.name_string);
    FindExport(module, "CertGetCertificateChain", &c.get_chain);
    FindExport(module, "CertVerifyCertificateChainPolicy", &c.verify_chain_policy);
    FindExport(module, "CertFreeCertificateChain", &c.free_chain);
    FindExport(trust, "WVTAsn1SpcIndirectDataContentDecode", &c.decode_indirect_data);
    // verify_countersignature is left out of this test, so loaded can be true without it;
    // ReadCountersignature checks that pointer itself.
    c.loaded = c.msg_open_to_decode && c.msg_update && c.msg_get_param && c.msg_control &&
               c.msg_close && c.decode_object && c.open_store && c.close_store && c.find_subject &&
               c.free_certificate && c.name_to_text && c.name_string && c.get_chain &&
               c.verify_chain_policy && c.free_chain && c.decode_indirect_data;
    return c;
  }();
  return crypt32;
}

// The first call, with a null buffer, asks for the size; the second fills the zeroed buffer from
// Resize. Pointers inside the structure lead into out, so out must outlive them.
bool Decode(const Crypt32& c, LPCSTR type, const BYTE* der, DWORD n, Decoded* out) {
  DWORD size = 0;
  if (!c.decode_object(X509_ASN_ENCODING, type, der, n, 0, nullptr, nullptr, &size)) return false;
  return c.decode_object(X509_ASN_ENCODING, type, der, n, 0, nullptr, out->Resize(size), &size);
}

}  // namespace veridune::crypt32
