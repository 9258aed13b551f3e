/*
 * Finds MIDI sources by walking the sequencer's clients and, within each, its ports. ForEachSource
 * does the walk and the filtering; listing collects each name it visits, and finding stops at the
 * first match, so both see the same set of ports. AlsaSenders asks a different question, who is
 * connected to a given port, and applies no such filter.
 */
#include "inputs/alsa_ports.h"

#include <functional>

#include "inputs/source_names.h"

namespace inputs {
namespace {

constexpr unsigned READABLE = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;

// Each source port with its "client:port" name, until visit returns false.
void ForEachSource(snd_seq_t* sequencer,
                   const std::function<bool(const std::string&, AlsaAddress)>& visit) {
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    // These two live on this function's stack, so visit gets copies of the name and numbers, not
    // the structures.
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    const int self = snd_seq_client_id(sequencer);
    // The query looks for the next number above the one set, so -1 makes it begin at client 0; the
    // port below starts the same way.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(sequencer, client) >= 0) {
        const int id = snd_seq_client_info_get_client(client);
        if (id == self || id == SND_SEQ_CLIENT_SYSTEM) continue;
        const std::string clientName = snd_seq_client_info_get_name(client);
        snd_seq_port_info_set_client(port, id);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(sequencer, port) >= 0) {
            // Both bits must be set: a port that can be read but not subscribed to could not be
            // connected.
            if ((snd_seq_port_info_get_capability(port) & READABLE) != READABLE) continue;
            if ((snd_seq_port_info_get_capability(port) & SND_SEQ_PORT_CAP_NO_EXPORT) != 0)
                continue;
            const std::string name = clientName + ":" + snd_seq_port_info_get_name(port);
            if (!ListedSource(name)) continue;
            if (!visit(name, {id, snd_seq_port_info_get_port(port)})) return;
        }
    }
}

}  // namespace

std::vector<std::string> AlsaSourceNames(snd_seq_t* sequencer) {
    std::vector<std::string> names;
    ForEachSource(sequencer, [&names](const std::string& name, AlsaAddress) {
        names.push_back(name);
        return true;
    });
    return names;
}

std::optional<AlsaAddress> FindAlsaSource(snd_seq_t* sequencer, const std::string& name) {
    std::optional<AlsaAddress> found;
    ForEachSource(sequencer, [&](const std::string& candidate, AlsaAddress address) {
        // Names need not be unique; of two ports with the same name the first one visited wins.
        if (candidate == name) found = address;
        return !found;
    });
    return found;
}

std::vector<AlsaAddress> AlsaSenders(snd_seq_t* sequencer, int port) {
    std::vector<AlsaAddress> senders;
    snd_seq_query_subscribe_t* query = nullptr;
    snd_seq_query_subscribe_alloca(&query);
    snd_seq_addr_t self{static_cast<unsigned char>(snd_seq_client_id(sequencer)),
                        static_cast<unsigned char>(port)};
    snd_seq_query_subscribe_set_root(query, &self);
    // Asks for the ports that write to the root port, not those that read from it.
    snd_seq_query_subscribe_set_type(query, SND_SEQ_QUERY_SUBS_WRITE);
    snd_seq_query_subscribe_set_index(query, 0);
    while (snd_seq_query_port_subscribers(sequencer, query) >= 0) {
        const snd_seq_addr_t* sender = snd_seq_query_subscribe_get_addr(query);
        senders.push_back({sender->client, sender->port});
        // Each query answers for one index; the loop ends when the index passes the last
        // subscriber and the query fails.
        snd_seq_query_subscribe_set_index(query, snd_seq_query_subscribe_get_index(query) + 1);
    }
    return senders;
}

}  // namespace inputs
