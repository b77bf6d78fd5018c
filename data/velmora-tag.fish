# fish completion for velmora-tag
complete -c velmora-tag -f
complete -c velmora-tag -s s -l scheme -x -a 'random red-blue green-red' -d 'the colours'
complete -c velmora-tag -s f -l format -x -a 'html page bbcode ansi ansi256 ansi16 irc css minecraft' -d 'the output'
complete -c velmora-tag -s g -l gradient -x -d 'a fade through 2 to 16 colours rrggbb,rrggbb,...'
complete -c velmora-tag -l blend -x -a 'srgb oklab' -d 'how a gradient mixes'
complete -c velmora-tag -l skip -x -d 'start N characters into the random sequence'
complete -c velmora-tag -s i -l input -r -F -d 'read FILE'
complete -c velmora-tag -s o -l output -r -F -d 'write to FILE'
complete -c velmora-tag -s h -l help -d 'show the help and exit'
complete -c velmora-tag -s V -l version -d 'show the version and exit'
