#pragma once
// Certificate authorities for the updater's TLS connections: the system's, or the bundle named by
// the environment variable KT_UPDATE_CA_BUNDLE (a PEM file; a private update server's own CA).
typedef void CURL;

void apply_ca_bundle(CURL* curl);
