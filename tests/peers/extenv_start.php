<?php
// The script with which the test server starts PHP. A method signature is "run:" and statements,
// or "page:" and a file that serves the HTTP request given in the call's five arguments.

function serve_call($signature)
{
    [$kind, $what] = explode(':', $signature, 2);
    if ($kind === 'run') {
        return eval($what);
    }
    quendra_extenv_start_http(...array_slice(quendra_extenv_get_args('SSSSS', 5, false), 1));
    include $what;
    return 0;
}

var_export(quendra_extenv_start('serve_call', ...array_slice($argv, 1)));
