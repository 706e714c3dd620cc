// The facts reader's certificate-table step: where an image's table lies, the places of the
// fields a signature's digest leaves out, what makes it one no signature can be in, and whose
// it is once the image's extent is known.
#pragma once

#include <cstdint>
#include <optional>

#include "image/image_facts.h"
#include "image/pe_headers.h"

namespace veridune::facts_reading {

// Sets facts->is_signed (where the file holds the entry and SizeOfHeaders) and gives the table
// when it is set, all but its owner. available: the file's bytes from the image's start.
std::optional<CertificateTable> ReadCertificateTable(const PeHeaders& pe, std::uint64_t available,
                                                     ImageFacts* facts);

// Whose a certificate table is where its place alone says: inside the headers, or past the end
// of the file; nothing otherwise.
std::optional<CertificateOwner> OwnerByPlace(const CertificateTable& table);

// Whose a certificate table is, by where it lies from the image's start (image): inside its
// headers or past the end of the file, right after its extent (then *end, the extent's end,
// moves to the table's), further on, or within it.
CertificateOwner OwnerOf(const CertificateTable& table, std::uint64_t image, std::uint64_t* end);

}  // namespace veridune::facts_reading
