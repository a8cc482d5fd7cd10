# Authenticode signing with osslsigncode (SHA-256, signing time fixed to
# SOURCE_DATE_EPOCH so that a signed file is reproducible too).
#
# The certificate (PEM or DER, the chain may follow it) and its unencrypted private key
# are given by two paths: ONDAK_SIGN_CERT and ONDAK_SIGN_KEY, as CMake cache variables
# at configure time or as environment variables when packaging. Without both, nothing is
# signed and ondak_signing_state() says so.
#
# ONDAK_SIGN_TIMESTAMP_URL (optional, the same two ways) names an RFC 3161 time-stamp
# service: each signature then carries the service's counter-signed time and stays valid
# after the certificate expires. Without it the signing time is SOURCE_DATE_EPOCH (the
# signed files are reproducible) and the signatures end with the certificate.

# Sets `out_cert` and `out_key` to the paths to sign with, or to "" when unsigned.
function(ondak_signing_paths out_cert out_key)
    set(cert "${ONDAK_SIGN_CERT}")
    set(key "${ONDAK_SIGN_KEY}")
    if(cert STREQUAL "" AND key STREQUAL "")
        set(cert "$ENV{ONDAK_SIGN_CERT}")
        set(key "$ENV{ONDAK_SIGN_KEY}")
    endif()
    if(cert STREQUAL "" AND key STREQUAL "")
        set(${out_cert} "" PARENT_SCOPE)
        set(${out_key} "" PARENT_SCOPE)
        return()
    endif()
    if(cert STREQUAL "" OR key STREQUAL "")
        message(FATAL_ERROR "signing needs both ONDAK_SIGN_CERT and ONDAK_SIGN_KEY")
    endif()
    foreach(f "${cert}" "${key}")
        if(NOT EXISTS "${f}")
            message(FATAL_ERROR "signing: ${f} does not exist")
        endif()
    endforeach()
    set(${out_cert} "${cert}" PARENT_SCOPE)
    set(${out_key} "${key}" PARENT_SCOPE)
endfunction()

# The time-stamp service's URL, or "" when none is given.
function(ondak_signing_timestamp out_url)
    set(url "${ONDAK_SIGN_TIMESTAMP_URL}")
    if(url STREQUAL "")
        set(url "$ENV{ONDAK_SIGN_TIMESTAMP_URL}")
    endif()
    set(${out_url} "${url}" PARENT_SCOPE)
endfunction()

# Signs `file` in place when a certificate is given; says "unsigned" otherwise.
function(ondak_sign file)
    ondak_signing_paths(cert key)
    get_filename_component(name "${file}" NAME)
    if(cert STREQUAL "")
        message(STATUS "${name}: unsigned (no ONDAK_SIGN_CERT / ONDAK_SIGN_KEY given)")
        return()
    endif()
    find_program(ONDAK_OSSLSIGNCODE osslsigncode)
    if(NOT ONDAK_OSSLSIGNCODE)
        message(FATAL_ERROR "signing: osslsigncode not found")
    endif()
    if(NOT ONDAK_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
        message(FATAL_ERROR "signing: ONDAK_SOURCE_DATE_EPOCH not set")
    endif()
    ondak_signing_timestamp(url)
    if(url STREQUAL "")
        set(when -time ${ONDAK_SOURCE_DATE_EPOCH})
        string(CONCAT stamped ", not time-stamped: the signature ends with the certificate "
                              "(ONDAK_SIGN_TIMESTAMP_URL names a time-stamp service)")
    else()
        set(when -ts "${url}")
        set(stamped ", time-stamped by ${url}")
    endif()
    execute_process(COMMAND ${ONDAK_OSSLSIGNCODE} sign -certs "${cert}" -key "${key}"
                            -h sha256 ${when} -n "${ONDAK_PRODUCT}"
                            -in "${file}" -out "${file}.signed"
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
        file(REMOVE "${file}.signed")
        message(FATAL_ERROR "signing ${name} failed:\n${out}")
    endif()
    file(RENAME "${file}.signed" "${file}")
    message(STATUS "${name}: signed with ${cert}${stamped}")
endfunction()
